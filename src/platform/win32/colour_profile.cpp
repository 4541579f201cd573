// The display's ICC profile: the file Windows colour management names for the screen (the
// primary display's device context; its default profile, sRGB unless the user chose another).

// window.h first: its message constants are declared before <windows.h> makes them macros.
#include "platform/window.h"

#include <windows.h>

namespace platform {

namespace {

// Display profiles with large tables reach a few MiB; anything beyond this is not one.
constexpr LONGLONG MAX_PROFILE_BYTES = 16LL << 20;

std::vector<std::uint8_t> read_profile_file(const wchar_t* path) {
    std::vector<std::uint8_t> icc;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return icc;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= MAX_PROFILE_BYTES) {
        icc.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        if (!ReadFile(file, icc.data(), static_cast<DWORD>(icc.size()), &got, nullptr) ||
            got != icc.size())
            icc.clear();
    }
    CloseHandle(file);
    return icc;
}

}  // namespace

std::vector<std::uint8_t> display_colour_profile() {
    HDC screen = GetDC(nullptr);
    if (!screen) return {};
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    const BOOL named = GetICMProfileW(screen, &length, path);
    ReleaseDC(nullptr, screen);
    if (!named) return {};
    return read_profile_file(path);
}

}  // namespace platform
