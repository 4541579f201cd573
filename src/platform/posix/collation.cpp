// Collation keys from the ICU module, loaded by the first collator asked for.

#include "platform/collation.h"

#include <mutex>

#include "platform/posix/collation_module.h"
#include "platform/posix/module_file.h"

namespace platform {

namespace {

const posix::CollationModule* collation_module() {
    static std::once_flag once;
    static const posix::CollationModule* module = nullptr;
    std::call_once(once, [] {
        const auto entry = reinterpret_cast<const posix::CollationModule* (*)()>(
            posix::module_symbol(TAVREL_COLLATION_MODULE_FILE, TAVREL_COLLATION_MODULE_ENTRY));
        if (entry) module = entry();
    });
    return module;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const posix::CollationModule* module = collation_module();
    return module && module->equal_ignoring_case(a, b);
}

struct NameCollator {
    const posix::CollationModule* module;
    void* collator;
};

void NameCollatorDeleter::operator()(NameCollator* collator) const {
    collator->module->close(collator->collator);
    delete collator;
}

NameCollatorPtr open_name_collator(const std::string& locale) {
    const posix::CollationModule* module = collation_module();
    void* collator = module ? module->open(locale.c_str()) : nullptr;
    if (!collator) return nullptr;
    return NameCollatorPtr(new NameCollator{module, collator});
}

void collation_key(NameCollator& collator, std::string_view name, std::string& key) {
    collator.module->key(collator.collator, name, key);
}

int compare_keys(const NameCollator&, std::string_view a, std::string_view b) { return a.compare(b); }

}  // namespace platform
