#pragma once
// Which window backend this run uses: Wayland where a compositor answers, else X11.

#include <string_view>

#include "platform/window_backend.h"

namespace platform {

enum class BackendChoice { x11, wayland, wayland_if_it_connects };

// TAVREL_BACKEND=x11|wayland forces one; otherwise Wayland is tried when WAYLAND_DISPLAY is set.
inline BackendChoice backend_choice(std::string_view forced, std::string_view wayland_display) {
    if (forced == "x11") return BackendChoice::x11;
    if (forced == "wayland") return BackendChoice::wayland;
    return wayland_display.empty() ? BackendChoice::x11 : BackendChoice::wayland_if_it_connects;
}

// Made once, before the first window: a forced Wayland that cannot connect still gives the
// Wayland table, whose window class then fails, so that the viewer exits 1 as without a display.
const WindowBackend& choose_window_backend();

}  // namespace platform
