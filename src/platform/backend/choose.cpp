#include "platform/backend/choose.h"

#include <cstdio>

#include "platform/posix/module_file.h"
#include "platform/system.h"
#include "platform/wayland/module.h"
#include "platform/x11/native_window.h"

namespace platform {

const WindowBackend& choose_window_backend() {
    const BackendChoice choice =
        backend_choice(get_env("TAVREL_BACKEND"), get_env("WAYLAND_DISPLAY"));
    if (choice == BackendChoice::x11) return x11::backend;
    // Loaded only here, so that an X11 run never maps the Wayland libraries.
    const auto entry = reinterpret_cast<WaylandModuleEntry>(
        posix::module_symbol(TAVREL_WAYLAND_MODULE_FILE, TAVREL_WAYLAND_MODULE_ENTRY));
    if (!entry) return x11::backend;
    bool connected = false;
    const WindowBackend* wayland = entry(&connected);
    if (connected || choice == BackendChoice::wayland) return *wayland;
    return x11::backend;
}

}  // namespace platform
