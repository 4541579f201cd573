#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

bool has_std_handle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

// A GUI program started from a console gets no standard handles; one whose output is sent to a
// file or a pipe has them, and keeps them.
void attach_parent_console() {
    const bool has_output = has_std_handle(STD_OUTPUT_HANDLE);
    const bool has_error = has_std_handle(STD_ERROR_HANDLE);
    if (has_output && has_error) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!has_output) std::freopen("CONOUT$", "w", stdout);
    if (!has_error) std::freopen("CONOUT$", "w", stderr);
}

// The ANSI argv loses characters outside the code page; the wide command line keeps them.
std::vector<std::string> command_line_arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string get_env(const char* name) {
    const std::wstring wide_name = win32::widen(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return win32::narrow(value);
}

std::string temp_dir() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return {};
    return win32::narrow(std::wstring_view(buffer, length));
}

std::string config_dir() {
    std::string dir = get_env("APPDATA");
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

void debug_output(std::string_view text) {
    OutputDebugStringW(win32::widen(text).c_str());
}

}  // namespace platform
