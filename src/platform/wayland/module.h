#pragma once
// The Wayland backend is a module (lib/tavrel/tavrel-wayland.so: libwayland-client, xkbcommon),
// loaded only when the viewer runs on a Wayland compositor.

#include "platform/window_backend.h"

namespace platform {

// Connects to the compositor ($WAYLAND_DISPLAY) and answers whether that worked; the table is
// given either way, and without a connection its window class fails.
using WaylandModuleEntry = const WindowBackend* (*)(bool* connected);

}  // namespace platform

#define TAVREL_WAYLAND_MODULE_FILE "tavrel-wayland.so"
#define TAVREL_WAYLAND_MODULE_ENTRY "tavrel_wayland_backend"
