// The module's one export: the Wayland table of the window and clipboard seams.

#include "platform/posix/module_file.h"
#include "platform/wayland/module.h"
#include "platform/wayland/wayland.h"

namespace platform::wayland {

// Debian 12's protocols give no description of the output's colours: frames are taken as sRGB.
// A compositor with the colour-management protocol would give the output's ICC profile.
std::vector<std::uint8_t> display_colour_profile() { return {}; }

#define TAVREL_SEAM_OF wayland
const WindowBackend backend{"wayland", TAVREL_WINDOW_SEAM(TAVREL_SEAM_ENTRY)};

}  // namespace platform::wayland

extern "C" TAVREL_MODULE_ENTRY const platform::WindowBackend* tavrel_wayland_backend(
    bool* connected) {
    *connected = platform::wayland::connect();
    return &platform::wayland::backend;
}
