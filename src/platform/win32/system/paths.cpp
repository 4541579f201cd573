#include <windows.h>

#include <string>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace platform {

std::string_view path_separators() { return "\\/"; }

std::string absolute_path(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return win32::narrow(full);
}

}  // namespace platform
