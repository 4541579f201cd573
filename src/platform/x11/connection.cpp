/*
 * Opens the process's one X connection on first use and keeps it in a file-level global. Opening
 * installs an error handler that counts errors instead of ending the process, picks a visual with
 * red, green and blue in 0xFF0000, 0xFF00 and 0xFF, interns the atoms, and probes for MIT-SHM,
 * RandR 1.5 and detectable auto-repeat. begin_error_trap and end_error_trap bracket a call whose
 * failure must be seen, by syncing on both sides and comparing the error count. The property
 * readers return empty results on any mismatch of type or format.
 */
#include "platform/x11/connection.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/input_translate.h"

namespace platform::x11 {
namespace {

// Raised by on_x_error and set back to zero only by begin_error_trap.
int g_error_count = 0;

// Xlib's default handler ends the process; a failed request is reported where it matters instead.
int on_x_error(Display*, XErrorEvent*) {
    ++g_error_count;
    return 0;
}

bool pick_visual(Connection& c) {
    Visual* v = DefaultVisual(c.display, c.screen);
    const int depth = DefaultDepth(c.display, c.screen);
    auto bgra = [](const Visual* vis) {
        return vis->c_class == TrueColor && vis->red_mask == 0xFF0000 &&
               vis->green_mask == 0xFF00 && vis->blue_mask == 0xFF;
    };
    // The default visual is used only with 24 or 32 bits and this channel layout.
    if ((depth == 24 || depth == 32) && bgra(v)) {
        c.visual = v;
        c.depth = depth;
        c.colormap = DefaultColormap(c.display, c.screen);
        return true;
    }
    XVisualInfo info;
    if (!XMatchVisualInfo(c.display, c.screen, 24, TrueColor, &info) || !bgra(info.visual))
        return false;
    c.visual = info.visual;
    c.depth = 24;
    // A window of a non-default visual needs a colormap made for that visual, so one is created
    // here instead of taking the default.
    c.colormap = XCreateColormap(c.display, c.root, c.visual, AllocNone);
    return true;
}

Atoms intern_atoms(Display* d) {
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "WM_STATE",
                           "UTF8_STRING",
                           "_NET_WM_NAME",
                           "_NET_WM_ICON",
                           "_NET_WM_PID",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_FRAME_EXTENTS",
                           "_NET_WORKAREA",
                           "_NET_CURRENT_DESKTOP",
                           "_MOTIF_WM_HINTS",
                           "RESOURCE_MANAGER",
                           "_ICC_PROFILE",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_SUPPORTED",
                           "_NET_SUPPORTING_WM_CHECK"};
    // The names must stay in the order of Atoms' fields; the static_assert in intern_atom_fields
    // checks only their count.
    return intern_atom_fields<Atoms>(d, names);
}

Connection open_connection() {
    Connection c;
    c.display = XOpenDisplay(nullptr);
    // A failed open leaves display null, so connection_if_open reports no connection.
    if (!c.display) return c;
    // Installed before any other request, so that no error reaches Xlib's default handler.
    XSetErrorHandler(on_x_error);
    c.screen = DefaultScreen(c.display);
    c.root = RootWindow(c.display, c.screen);
    if (!pick_visual(c)) {
        XCloseDisplay(c.display);
        c.display = nullptr;
        return c;
    }
    c.atoms = intern_atoms(c.display);
    c.has_shm = XShmQueryExtension(c.display);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // True only when the extension is present and reports version 1.5 or later.
    c.has_randr15 = XRRQueryExtension(c.display, &event_base, &error_base) &&
                    XRRQueryVersion(c.display, &major, &minor) &&
                    (major > 1 || (major == 1 && minor >= 5));
    Bool supported = False;
    XkbSetDetectableAutoRepeat(c.display, True, &supported);
    c.detectable_repeat = supported;
    return c;
}

Connection g_connection;
bool g_opened = false;

}  // namespace

Connection* connection() {
    if (!g_opened) {
        // Set before opening, so a failed open is never tried again and every later call returns
        // null.
        g_opened = true;
        g_connection = open_connection();
        if (g_connection.display) {
            XSelectInput(g_connection.display, g_connection.root, PropertyChangeMask);
            // Read after g_connection is assigned, because read_resource_dpi finds the display
            // through connection_if_open.
            g_connection.resource_dpi = read_resource_dpi();
        }
    }
    return connection_if_open();
}

unsigned read_resource_dpi() {
    Connection* c = connection_if_open();
    if (!c) return 0;
    // At most 1 MiB of RESOURCE_MANAGER is read.
    return parse_xft_dpi(read_string_property(c->root, c->atoms.resource_manager, 1 << 20));
}

Connection* connection_if_open() { return g_connection.display ? &g_connection : nullptr; }

void begin_error_trap() {
    // The sync first brings in errors of requests sent earlier, so that the reset below does not
    // let them count against the call being trapped.
    if (Connection* c = connection()) XSync(c->display, False);
    g_error_count = 0;
}

bool end_error_trap() {
    // The sync makes the server answer the trapped requests, so that their errors have been
    // counted before the check.
    if (Connection* c = connection()) XSync(c->display, False);
    return g_error_count == 0;
}

std::vector<long> read_cardinals(Window window, Atom property, Atom type, long max_items) {
    std::vector<long> values;
    Connection* c = connection();
    if (!c) return values;
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // max_items is passed as the length in 32-bit units, so a longer property yields only its
    // first max_items items; the type must equal the one asked for.
    if (XGetWindowProperty(c->display, window, property, 0, max_items, False, type, &actual_type,
                           &format, &count, &after, &data) == Success &&
        data && actual_type == type && format == 32) {
        const long* items = reinterpret_cast<const long*>(data);  // format 32 arrives as longs
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

std::string read_string_property(Window window, Atom property, long max_bytes) {
    std::string text;
    Connection* c = connection();
    if (!c) return text;
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The byte limit is rounded up to whole 32-bit units: a max_bytes of 5 asks for 2 units, up to
    // 8 bytes. Any type is accepted as long as the format is 8.
    if (XGetWindowProperty(c->display, window, property, 0, (max_bytes + 3) / 4, False,
                           AnyPropertyType, &actual_type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8) {
        text.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return text;
}

}  // namespace platform::x11
