// File names in Explorer's order, and compared without regard to case.

#include <windows.h>
// After windows.h, whose types it uses.
#include <shlwapi.h>

#include "platform/collation.h"
#include "platform/system.h"
#include "platform/win32/wide.h"

namespace platform {

struct NameCollator {};

void NameCollatorDeleter::operator()(NameCollator* collator) const { delete collator; }

// Windows sorts by the user's locale whatever the environment says.
std::string collation_locale() { return {}; }

NameCollatorPtr open_name_collator(const std::string&) { return NameCollatorPtr(new NameCollator); }

// Explorer's order is StrCmpLogicalW's, a comparison with no key form: the key is the name in
// UTF-16 with its terminator, widened once. Its length is even, so every key in the sort's shared
// buffer starts on a character boundary.
void collation_key(NameCollator&, std::string_view name, std::string& key) {
    const std::wstring wide = win32::widen(name);
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    key.assign(reinterpret_cast<const char*>(wide.c_str()), bytes);
}

int compare_keys(const NameCollator&, std::string_view a, std::string_view b) {
    return StrCmpLogicalW(reinterpret_cast<const wchar_t*>(a.data()),
                          reinterpret_cast<const wchar_t*>(b.data()));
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
