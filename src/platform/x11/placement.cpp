// Geometry, frame extents, maximized and minimized state, DPI.

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/x11/connection.h"
#include "platform/x11/input_translate.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace x11 {

// The new origin and size are cached even while minimized, so the WM_SIZE that update_show_state
// sends on restore carries the latest size. Moves and resizes are judged apart: origin (10,20) to
// (10,20) with width 800 to 640 sends only WM_SIZE.
void update_geometry(NativeWindow* window, Point origin, int width, int height) {
    const bool moved = origin.x != window->origin.x || origin.y != window->origin.y;
    const bool resized = width != window->width || height != window->height;
    window->origin = origin;
    window->width = width;
    window->height = height;
    if (window->iconic) return;  // reported when the window comes back
    if (moved) deliver(window, WM_MOVE, 0, pack_point(origin.x, origin.y));
    if (resized) {
        deliver(window, WM_SIZE, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                pack_size(width, height));
    }
}

// Minimized counts only after show_window, and any one of three sources is enough: an unmap by the
// window manager, _NET_WM_STATE hidden, or WM_STATE Iconic. All three must clear to restore. Only
// a change of the combined flag sends a message.
void update_show_state(NativeWindow* window) {
    const bool iconic =
        window->shown && (window->unmapped_by_wm || window->net_hidden || window->wm_iconic);
    if (iconic == window->iconic) return;
    window->iconic = iconic;
    if (iconic) {
        deliver(window, WM_SIZE, SIZE_MINIMIZED, 0);
    } else {
        deliver(window, WM_SIZE, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                pack_size(window->width, window->height));
    }
}

// Maximized needs both the vertical and horizontal atoms; a window maximized only vertically reads
// as restored.
void read_net_wm_state(NativeWindow* window) {
    Connection* c = connection_if_open();
    if (!c) return;
    bool vert = false, horz = false, hidden = false;
    for (long atom : read_cardinals(window->xid, c->atoms.net_wm_state, XA_ATOM, 64)) {
        const auto a = static_cast<Atom>(atom);
        vert = vert || a == c->atoms.net_wm_state_max_vert;
        horz = horz || a == c->atoms.net_wm_state_max_horz;
        hidden = hidden || a == c->atoms.net_wm_state_hidden;
    }
    window->net_hidden = hidden;
    const bool maximized = vert && horz;
    if (maximized != window->maximized) {
        window->maximized = maximized;
        // While minimized or not yet shown the new flag is only stored; the WM_SIZE sent on
        // restore or by the first show_window picks it up.
        if (!window->iconic && window->shown) {
            deliver(window, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                    pack_size(window->width, window->height));
        }
    }
    update_show_state(window);
}

void read_wm_state(NativeWindow* window) {
    Connection* c = connection_if_open();
    if (!c) return;
    const std::vector<long> state =
        read_cardinals(window->xid, c->atoms.wm_state, c->atoms.wm_state, 2);
    window->wm_iconic = !state.empty() && state[0] == IconicState;
    update_show_state(window);
}

// _NET_FRAME_EXTENTS is ordered left, right, top, bottom, so it is rearranged into Rect's left,
// top, right, bottom. A reply without four values leaves a default-constructed Rect.
void read_frame_extents(NativeWindow* window) {
    Connection* c = connection_if_open();
    if (!c) return;
    const std::vector<long> e =
        read_cardinals(window->xid, c->atoms.net_frame_extents, XA_CARDINAL, 4);
    Rect extents;
    if (e.size() == 4) {
        extents = Rect{static_cast<std::int32_t>(e[0]), static_cast<std::int32_t>(e[2]),
                       static_cast<std::int32_t>(e[1]), static_cast<std::int32_t>(e[3])};
    }
    const bool changed =
        extents.left != window->extents.left || extents.top != window->extents.top ||
        extents.right != window->extents.right || extents.bottom != window->extents.bottom;
    window->extents = extents;
    // The refit runs once per set_window_style. The flag is cleared first, and only when the frame
    // really changed and a set_window_pos rectangle exists. A maximized window is left to the
    // window manager.
    if (changed && window->reapply_on_extents && window->has_wanted_outer && !window->maximized) {
        window->reapply_on_extents = false;
        place_outer(window, window->wanted_outer);
    }
}

// Turns an outer rectangle into client geometry with the cached frame. Outer {100,50,900,650} with
// extents left 4, top 30, right 4, bottom 4 gives origin (104,80) and 792x566; sizes never fall
// below 1.
void place_outer(NativeWindow* window, Rect outer) {
    Connection* c = connection_if_open();
    if (!c) return;
    const Rect& e = window->extents;
    const Point origin{outer.left + e.left, outer.top + e.top};
    const int width = std::max(1, outer.right - outer.left - e.left - e.right);
    const int height = std::max(1, outer.bottom - outer.top - e.top - e.bottom);
    // The serial is taken before the request is queued, so it is this request's own serial.
    window->configure_serial = NextRequest(c->display);
    XMoveResizeWindow(c->display, window->xid, origin.x, origin.y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(c->display);
    // Windows answers SetWindowPos with WM_MOVE/WM_SIZE at once; the ConfigureNotify that follows
    // only reports a difference if the window manager chose another geometry.
    update_geometry(window, origin, width, height);
}


// The inverse of place_outer, built from cached values without asking the server.
bool window_rect(WindowHandle window, Rect& rect) {
    if (!x11::is_window(window)) return false;
    const Rect& e = window->extents;
    rect = Rect{window->origin.x - e.left, window->origin.y - e.top,
                window->origin.x + window->width + e.right,
                window->origin.y + window->height + e.bottom};
    return true;
}

// A minimized window reports 0x0, like the SIZE_MINIMIZED message.
void client_size(WindowHandle window, int& width, int& height) {
    width = 0;
    height = 0;
    if (!x11::is_window(window) || window->iconic) return;
    width = window->width;
    height = window->height;
}

void set_window_pos(WindowHandle window, Rect rect) {
    if (!x11::is_window(window)) return;
    window->wanted_outer = rect;
    window->has_wanted_outer = true;
    x11::place_outer(window, rect);
}

bool is_zoomed(WindowHandle window) { return x11::is_window(window) && window->maximized; }

bool is_iconic(WindowHandle window) { return x11::is_window(window) && window->iconic; }

// The flag is cleared at once, so is_zoomed is false before the window manager acts. The later
// property change then finds no difference, and read_net_wm_state sends no WM_SIZE for it. A shown
// window asks the manager through a root client message. For one not yet shown, the property is
// deleted directly.
void unmaximize(WindowHandle window) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !x11::is_window(window) || !window->maximized) return;
    window->maximized = false;
    if (window->shown) {
        // _NET_WM_STATE request to the window manager: action 0 removes both states.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window->xid;
        event.xclient.message_type = c->atoms.net_wm_state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 0;
        event.xclient.data.l[1] = static_cast<long>(c->atoms.net_wm_state_max_vert);
        event.xclient.data.l[2] = static_cast<long>(c->atoms.net_wm_state_max_horz);
        event.xclient.data.l[3] = 1;  // source: an application
        XSendEvent(c->display, c->root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        XDeleteProperty(c->display, window->xid, c->atoms.net_wm_state);
    }
    XFlush(c->display);
}

unsigned window_dpi(WindowHandle window) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !x11::is_window(window)) return 0;
    return c->resource_dpi;
}

// The server's answer is used when it can be had. Otherwise the cached origin is used, which can
// lag a move not yet reported.
Point screen_to_client(WindowHandle window, Point screen_point) {
    if (!x11::is_window(window)) return screen_point;
    x11::Connection* c = x11::connection_if_open();
    int x = 0, y = 0;
    Window child = 0;
    if (c && XTranslateCoordinates(c->display, c->root, window->xid, screen_point.x, screen_point.y,
                                   &x, &y, &child)) {
        return Point{x, y};
    }
    return Point{screen_point.x - window->origin.x, screen_point.y - window->origin.y};
}

}  // namespace x11
}  // namespace platform
