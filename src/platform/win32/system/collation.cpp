// File names in the order of the user's own sort (what Explorer shows), as byte keys, and
// compared without regard to case.

#include <windows.h>

#include "platform/collation.h"
#include "platform/system.h"
#include "platform/win32/wide.h"

namespace platform {

struct NameCollator {};

void NameCollatorDeleter::operator()(NameCollator* collator) const { delete collator; }

// Windows sorts by the user's locale whatever the environment says.
std::string collation_locale() { return {}; }

NameCollatorPtr open_name_collator(const std::string&) { return NameCollatorPtr(new NameCollator); }

void collation_key(NameCollator&, std::string_view name, std::string& key) {
    const std::wstring wide = win32::widen(name);
    const int length = static_cast<int>(wide.size());
    DWORD flags = LCMAP_SORTKEY | LINGUISTIC_IGNORECASE | SORT_DIGITSASNUMBERS;
    int bytes = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length, nullptr, 0,
                              nullptr, nullptr, 0);
    if (bytes <= 0) {
        // Systems without numeric sorting keys still give the letters' order.
        flags &= ~static_cast<DWORD>(SORT_DIGITSASNUMBERS);
        bytes = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length, nullptr, 0,
                              nullptr, nullptr, 0);
    }
    key.assign(bytes > 0 ? static_cast<std::size_t>(bytes) : 0, '\0');
    if (bytes > 0)
        LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide.c_str(), length,
                      reinterpret_cast<LPWSTR>(key.data()), bytes, nullptr, nullptr, 0);
}

namespace {

// Strict: a name that is not UTF-8 has no UTF-16 form.
bool strict_widen(std::string_view utf8, std::wstring& wide) {
    if (utf8.empty()) return true;
    const int size = static_cast<int>(utf8.size());
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (units <= 0) return false;
    wide.assign(static_cast<std::size_t>(units), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(),
                               units) == units;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a == b) return true;
    std::wstring wide_a, wide_b;
    if (!strict_widen(a, wide_a) || !strict_widen(b, wide_b)) return false;
    return lstrcmpiW(wide_a.c_str(), wide_b.c_str()) == 0;
}

}  // namespace platform
