// File names in the order of the user's own sort (what Explorer shows), as byte keys.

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

}  // namespace platform
