// Window-level X events: structure, state, exposure and close requests.

#include <X11/Xlib.h>

#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/native_window.h"

namespace platform::x11 {
namespace {

Point client_origin(const Connection& c, const NativeWindow* window) {
    int x = 0, y = 0;
    Window child = 0;
    if (XTranslateCoordinates(c.display, window->xid, c.root, 0, 0, &x, &y, &child))
        return Point{x, y};
    return window->origin;
}

void on_configure(const Connection& c, NativeWindow* window, XConfigureEvent event) {
    // Only the newest geometry matters during an interactive resize.
    XEvent later;
    // Replaces the event with the last ConfigureNotify already queued for this window, so that one
    // update covers them all.
    while (XCheckTypedWindowEvent(c.display, window->xid, ConfigureNotify, &later))
        event = later.xconfigure;
    // Geometry from before our last move would undo the WM_MOVE/WM_SIZE already sent for it.
    if (static_cast<long>(event.serial - window->configure_serial) < 0) return;
    update_geometry(window, client_origin(c, window), event.width, event.height);
}

void on_property(const Connection& c, NativeWindow* window, const XPropertyEvent& event) {
    if (event.atom == c.atoms.net_wm_state) {
        read_net_wm_state(window);
    } else if (event.atom == c.atoms.wm_state) {
        read_wm_state(window);
    } else if (event.atom == c.atoms.net_frame_extents) {
        read_frame_extents(window);
    }
}

// A colour manager sets, replaces or removes the display's profile: every window hears of it as
// WM_DISPLAYCHANGE, as on Windows.
void on_root_property(Connection& c, const XPropertyEvent& event) {
    if (event.atom == c.atoms.icc_profile) {
        std::vector<NativeWindow*> windows;
        // The pointers are collected first, so that delivering does not walk all_windows() while
        // the handlers run.
        for (const auto& window : all_windows()) windows.push_back(window.get());
        for (NativeWindow* window : windows) deliver(window, WM_DISPLAYCHANGE, 0, 0);
        return;
    }
    // Xft.dpi lives in RESOURCE_MANAGER; when it changes every window hears of it as
    // WM_DPICHANGED, with its own rectangle suggested (X has no scaled frame to offer).
    if (event.atom != c.atoms.resource_manager) return;
    const unsigned dpi = read_resource_dpi();
    // RESOURCE_MANAGER also changes for other resources; only a new Xft.dpi value goes on to the
    // windows.
    if (dpi == c.resource_dpi) return;
    c.resource_dpi = dpi;
    std::vector<NativeWindow*> windows;
    for (const auto& window : all_windows()) windows.push_back(window.get());
    for (NativeWindow* window : windows) {
        Rect suggested;
        if (!x11::window_rect(window, suggested)) continue;
        // Both halves carry the same value, as in the Windows message: 144 dpi gives 0x00900090.
        // The rectangle is a local, valid only while deliver runs.
        deliver(window, WM_DPICHANGED, (WPARAM{dpi} << 16) | dpi,
                reinterpret_cast<LPARAM>(&suggested));
    }
}

void on_client_message(const Connection& c, NativeWindow* window,
                       const XClientMessageEvent& event) {
    if (event.message_type == c.atoms.wm_protocols && event.format == 32 &&
        static_cast<Atom>(event.data.l[0]) == c.atoms.wm_delete_window) {
        // Only the message is sent; closing or destroying the window is left to its handler.
        deliver(window, WM_CLOSE, 0, 0);
    }
}

}  // namespace

void handle_event(XEvent& event) {
    // The clipboard is offered each event first and takes the ones it claims, whatever their
    // window.
    if (handle_clipboard_event(event)) return;
    Connection* c = connection_if_open();
    // The root's property changes are handled before the lookup, because the root is not one of
    // our windows.
    if (c && event.type == PropertyNotify && event.xproperty.window == c->root) {
        on_root_property(*c, event.xproperty);
        return;
    }
    NativeWindow* window = c ? find_window(event.xany.window) : nullptr;
    // Events for windows not found by find_window are dropped.
    if (!window) return;
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
            handle_key(window, event.xkey);
            break;
        case ButtonPress:
        case ButtonRelease:
            handle_button(window, event.xbutton);
            break;
        case MotionNotify:
            handle_motion(window, event.xmotion);
            break;
        case FocusOut:
            handle_focus_out();
            break;
        case Expose:
            // Only marks the window; Expose events that come before the paint lead to a single
            // paint.
            window->paint_pending = true;
            break;
        case ConfigureNotify:
            on_configure(*c, window, event.xconfigure);
            break;
        case ReparentNotify:
            // A new parent moves the client area on screen without resizing it, so only the origin
            // is looked up again.
            update_geometry(window, client_origin(*c, window), window->width, window->height);
            break;
        case MapNotify:
            // The flag is set before update_show_state, which runs after it.
            window->unmapped_by_wm = false;
            update_show_state(window);
            break;
        case UnmapNotify:
            window->unmapped_by_wm = true;
            update_show_state(window);
            break;
        case PropertyNotify:
            on_property(*c, window, event.xproperty);
            break;
        case ClientMessage:
            on_client_message(*c, window, event.xclient);
            break;
        default:
            break;
    }
}

}  // namespace platform::x11
