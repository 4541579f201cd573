// The message loop, posting, timers, capture and keys: the Win32 calls themselves.

#include "platform/win32/native_window.h"

namespace platform {

int run_message_loop() {
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error; the > 0 test ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam holds the code given to post_quit_message.
    return static_cast<int>(message.wParam);
}

void post_quit_message(int exit_code) { PostQuitMessage(exit_code); }

bool post_message(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = window ? window->hwnd.load() : nullptr;
    // A null handle, or a window whose hwnd was cleared on destruction, gives false without
    // posting.
    return hwnd && PostMessageW(hwnd, message, wparam, lparam);
}

void set_timer(WindowHandle window, std::uintptr_t id, std::uint32_t ms) {
    if (window) SetTimer(window->hwnd.load(), id, ms, nullptr);
}

void kill_timer(WindowHandle window, std::uintptr_t id) {
    if (window) KillTimer(window->hwnd.load(), id);
}

void set_capture(WindowHandle window) {
    if (window) SetCapture(window->hwnd.load());
}

void release_capture() { ReleaseCapture(); }

// The high bit of GetKeyState marks a key as down, which makes the SHORT negative.
bool key_is_down(int virtual_key) { return GetKeyState(virtual_key) < 0; }

}  // namespace platform
