#pragma once
// The Win32 side of the window seam's handle. Private to platform/win32.

// window.h first: its message constants are declared before <windows.h> makes the same names
// macros of the same values.
#include "platform/window.h"

#include <windows.h>

#include <atomic>

struct platform::NativeWindow {
    // Null once the window is destroyed; worker threads read it to post.
    std::atomic<HWND> hwnd{nullptr};
    WindowProc proc = nullptr;
    void* user_data = nullptr;
    // What leaving fullscreen gives back (UI thread only).
    bool fullscreen = false;
    LONG_PTR style_before_fullscreen = 0;
    WINDOWPLACEMENT placement_before_fullscreen{};
};

namespace platform {

// From now on a change of a display's colour profile association reaches `window` as
// WM_DISPLAYCHANGE.
void watch_display_profile(NativeWindow* window);

}  // namespace platform
