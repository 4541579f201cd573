// The setting as a binary value under HKEY_CURRENT_USER\Software\Tavrel.

#include <windows.h>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

constexpr const wchar_t* SETTINGS_KEY = L"Software\\Tavrel";

}  // namespace

// The location is the value's name under the key.
std::string setting_location(std::string_view name) { return std::string(name); }

bool read_setting(const std::string& location, std::string& bytes, std::size_t max_bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = static_cast<DWORD>(max_bytes);
    std::string value(max_bytes, '\0');
    // The value's type is ignored (a tool may have written REG_NONE) and its bytes are taken as
    // they are. A value larger than max_bytes fails with ERROR_MORE_DATA, as a longer file reads
    // short.
    const LSTATUS status = RegQueryValueExW(key, win32::widen(location).c_str(), nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (status == ERROR_MORE_DATA) {
        bytes.assign(max_bytes, '\0');
        return true;
    }
    if (status != ERROR_SUCCESS) return false;
    value.resize(size);
    bytes = std::move(value);
    return true;
}

bool write_setting(const std::string& location, std::string_view bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // One RegSetValueExW replaces the value whole.
    const LSTATUS status = RegSetValueExW(key, win32::widen(location).c_str(), 0, REG_BINARY,
                                          reinterpret_cast<const BYTE*>(bytes.data()),
                                          static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace platform
