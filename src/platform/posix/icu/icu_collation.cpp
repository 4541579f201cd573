// The collation module: file names ordered by ICU collation keys.

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "platform/posix/collation_module.h"
#include "platform/posix/module_file.h"

namespace platform::posix {
namespace {

struct IcuCollator {
    UCollator* collator = nullptr;
    std::vector<UChar> text;  // the name in UTF-16, reused from one key to the next
};

// "de_DE.UTF-8@euro" -> "de_DE"; ICU's empty name is the root collation.
std::string icu_locale_name(const std::string& locale) {
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX" ? std::string() : name;
}

bool to_utf16(std::string_view name, std::vector<UChar>& text, std::int32_t& length) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(text.data(), static_cast<std::int32_t>(text.size()), &length,
                             name.data(), static_cast<std::int32_t>(name.size()), 0xFFFD, nullptr,
                             &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) return U_SUCCESS(status);
        text.resize(static_cast<std::size_t>(length) + 1);
    }
    return false;
}

void close_collator(void* handle) {
    auto* collator = static_cast<IcuCollator*>(handle);
    ucol_close(collator->collator);
    delete collator;
}

void* open_collator(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(icu_locale_name(locale).c_str(), &status);
    if (U_FAILURE(status)) return nullptr;
    auto* result = new IcuCollator{collator, std::vector<UChar>(256)};
    // Secondary strength: accents count, case does not.
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        close_collator(result);
        return nullptr;
    }
    return result;
}

void collation_key(void* handle, std::string_view name, std::string& key) {
    auto& collator = *static_cast<IcuCollator*>(handle);
    key.clear();
    std::int32_t length = 0;
    if (!to_utf16(name, collator.text, length)) return;
    key.resize(key.capacity() < 64 ? 64 : key.capacity());
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::int32_t size = ucol_getSortKey(collator.collator, collator.text.data(), length,
                                            reinterpret_cast<std::uint8_t*>(key.data()),
                                            static_cast<std::int32_t>(key.size()));
        if (size <= 0) break;
        // The key ends with a zero byte, which adds nothing to the order.
        if (static_cast<std::size_t>(size) <= key.size()) {
            key.resize(static_cast<std::size_t>(size) - 1);
            return;
        }
        key.resize(static_cast<std::size_t>(size));
    }
    key.clear();
}

// Strict: a name that is not UTF-8 has no UTF-16 form.
bool strict_utf16(std::string_view name, std::u16string& text) {
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(nullptr, 0, &length, name.data(), static_cast<std::int32_t>(name.size()),
                  &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    text.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), length, nullptr, name.data(), static_cast<std::int32_t>(name.size()),
                  &status);
    return U_SUCCESS(status);
}

// Full case folding, so names that differ only in the case of any script's letters are equal.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    std::u16string wide_a, wide_b;
    if (!strict_utf16(a, wide_a) || !strict_utf16(b, wide_b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const int order =
        u_strCaseCompare(wide_a.data(), static_cast<std::int32_t>(wide_a.size()), wide_b.data(),
                         static_cast<std::int32_t>(wide_b.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

constexpr CollationModule module{open_collator, close_collator, collation_key,
                                 equal_ignoring_case};

}  // namespace
}  // namespace platform::posix

extern "C" TAVREL_MODULE_ENTRY const platform::posix::CollationModule* tavrel_collation_module() {
    return &platform::posix::module;
}
