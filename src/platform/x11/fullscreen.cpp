// Fullscreen: asked of the window manager when one does it (_NET_WM_STATE_FULLSCREEN), else
// done by the window itself over the whole monitor, the state written as a manager would.

#include <X11/Xatom.h>

#include <algorithm>

#include "platform/x11/connection.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace {

// A running manager names a check window that names itself (the property a manager that has
// ended left behind does not) and lists the fullscreen state among those it supports.
bool manager_does_fullscreen(const x11::Connection& c) {
    const std::vector<long> check =
        x11::read_cardinals(c.root, c.atoms.net_supporting_wm_check, XA_WINDOW, 1);
    if (check.empty()) return false;
    const auto manager = static_cast<Window>(check[0]);
    const std::vector<long> self =
        x11::read_cardinals(manager, c.atoms.net_supporting_wm_check, XA_WINDOW, 1);
    if (self.empty() || static_cast<Window>(self[0]) != manager) return false;
    const std::vector<long> supported =
        x11::read_cardinals(c.root, c.atoms.net_supported, XA_ATOM, 1024);
    return std::find(supported.begin(), supported.end(),
                     static_cast<long>(c.atoms.net_wm_state_fullscreen)) != supported.end();
}

// _NET_WM_STATE request to the manager: action 1 adds the state, 0 removes it.
void request_state(const x11::Connection& c, const NativeWindow* window, bool fullscreen) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window->xid;
    event.xclient.message_type = c.atoms.net_wm_state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullscreen ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(c.atoms.net_wm_state_fullscreen);
    event.xclient.data.l[3] = 1;  // source: an application
    XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The window's own _NET_WM_STATE with the fullscreen state added or taken out.
void write_state(const x11::Connection& c, const NativeWindow* window, bool fullscreen) {
    std::vector<long> states = x11::read_cardinals(window->xid, c.atoms.net_wm_state, XA_ATOM, 64);
    const long state = static_cast<long>(c.atoms.net_wm_state_fullscreen);
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (fullscreen) states.push_back(state);
    XChangeProperty(c.display, window->xid, c.atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
}

}  // namespace

namespace x11 {

void set_fullscreen(WindowHandle window, bool fullscreen) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !x11::is_window(window) || window->fullscreen == fullscreen) return;
    window->fullscreen = fullscreen;
    if (window->shown && manager_does_fullscreen(*c)) {
        // The manager sets the state and the geometry, and gives the old one back.
        request_state(*c, window, fullscreen);
        XFlush(c->display);
        return;
    }
    write_state(*c, window, fullscreen);
    if (fullscreen) {
        x11::window_rect(window, window->outer_before_fullscreen);
        x11::place_outer(window, x11::monitor_rect_of(window->outer_before_fullscreen));
        XRaiseWindow(c->display, window->xid);
    } else {
        x11::place_outer(window, window->outer_before_fullscreen);
    }
    XFlush(c->display);
}

}  // namespace x11
}  // namespace platform
