#pragma once
// The one X display connection of the process, opened on first use, with its atoms and visual.

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::x11 {

// Interns the names in one round trip into a struct made only of Atom fields in the same order.
template <typename AtomFields, std::size_t N>
AtomFields intern_atom_fields(Display* display, const char* const (&names)[N]) {
    static_assert(sizeof(AtomFields) == N * sizeof(Atom));
    Atom atoms[N];
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(N), False, atoms);
    AtomFields fields;
    std::memcpy(&fields, atoms, sizeof(fields));
    return fields;
}

struct Atoms {
    Atom wm_protocols, wm_delete_window, wm_state, utf8_string, net_wm_name, net_wm_icon,
        net_wm_pid, net_wm_state, net_wm_state_hidden, net_wm_state_max_vert, net_wm_state_max_horz,
        net_frame_extents, net_workarea, net_current_desktop, motif_wm_hints, resource_manager,
        icc_profile, net_wm_state_fullscreen, net_supported, net_supporting_wm_check;
};

struct Connection {
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;  // 24 or 32-bit TrueColor with the bytes in BGRA order
    int depth = 0;
    Colormap colormap = 0;
    Atoms atoms{};
    bool has_shm = false;
    bool has_randr15 = false;
    bool detectable_repeat = false;
    unsigned resource_dpi = 0;  // Xft.dpi of the root's RESOURCE_MANAGER, kept up to date
};

// The connection, opened on the first call; null when no display can be used. It listens to
// the root window's properties so that a changed Xft.dpi is seen.
Connection* connection();
// The connection if it has been opened already (the loop never opens one itself).
Connection* connection_if_open();

// The bits of a pixel value the visual has.
inline unsigned long pixel_mask(const Connection& c) {
    return c.depth >= 32 ? 0xFFFFFFFFul : (1ul << c.depth) - 1;
}
// Xft.dpi as the server holds it now (one round trip); 0 when absent or unreadable.
unsigned read_resource_dpi();

// Runs after an X call whose failure must not end the process: true when no X error arrived
// since begin_error_trap() (it syncs with the server).
void begin_error_trap();
bool end_error_trap();

// Property readers; empty when the property is absent or of another type or format.
std::vector<long> read_cardinals(Window window, Atom property, Atom type, long max_items);
std::string read_string_property(Window window, Atom property, long max_bytes);

}  // namespace platform::x11
