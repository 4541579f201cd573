#pragma once
// Collation seam: the order in which the user's file manager sorts names, as byte keys, and
// whether two names differ only in case. Implemented by platform/posix with ICU (Linux) and by
// platform/win32.

#include <memory>
#include <string>
#include <string_view>

namespace platform {

struct NameCollator;
struct NameCollatorDeleter {
    void operator()(NameCollator* collator) const;
};
using NameCollatorPtr = std::unique_ptr<NameCollator, NameCollatorDeleter>;

// The collation of `locale` (a POSIX name such as "de_DE.UTF-8"; empty, "C" or "POSIX" give the
// root collation): letters without regard to case but with their accents, runs of decimal digits
// of any script by value. Null when it cannot be made. Used by one thread at a time.
NameCollatorPtr open_name_collator(const std::string& locale);

// Replaces `key` with what compare_keys orders the UTF-8 `name` by, made once per name; bytes
// that are not UTF-8 collate as U+FFFD. Linux keys are ICU sort keys (compared as bytes),
// Windows keys the UTF-16 names that StrCmpLogicalW compares.
void collation_key(NameCollator& collator, std::string_view name, std::string& key);

// Negative, zero or positive as the names of two keys of this collator collate.
int compare_keys(const NameCollator& collator, std::string_view a, std::string_view b);

// True when the UTF-8 texts are equal without regard to case in any script ("Ölbild.jpg" and
// "ölbild.jpg"); accents still count. Texts that are not UTF-8 are equal only byte for byte.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace platform
