#pragma once
// What the collation module (lib/tavrel/tavrel-collation.so, ICU) gives the program: ICU is
// needed only once the folder is listed, after the first picture is under way.

#include <string>
#include <string_view>

namespace platform::posix {

struct CollationModule {
    // An ICU collator for the POSIX locale name as collation.h describes it; null on failure.
    void* (*open)(const char* locale);
    void (*close)(void* collator);
    // As platform::collation_key.
    void (*key)(void* collator, std::string_view name, std::string& key);
    // As platform::equal_ignoring_case.
    bool (*equal_ignoring_case)(std::string_view a, std::string_view b);
};

}  // namespace platform::posix

#define TAVREL_COLLATION_MODULE_FILE "tavrel-collation.so"
#define TAVREL_COLLATION_MODULE_ENTRY "tavrel_collation_module"
