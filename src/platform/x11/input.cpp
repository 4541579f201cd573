// Keyboard and mouse: X events to Win32 messages, key state, pointer capture.

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <bitset>

#include "platform/x11/connection.h"
#include "platform/x11/input_translate.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace {

x11::Modifiers g_modifiers;
std::bitset<256> g_keys_down;  // by keycode, to mark auto-repeat
x11::ClickTracker g_clicks;
NativeWindow* g_capture = nullptr;

int virtual_key_of(Display* display, const XKeyEvent& event) {
    const unsigned group = (event.state >> 13) & 3;
    const auto keycode = static_cast<KeyCode>(event.keycode);
    KeySym keysym = XkbKeycodeToKeysym(display, keycode, group, 0);
    if (x11::is_keypad_keysym(keysym)) {
        unsigned int unused = 0;
        XkbLookupKeySym(display, keycode, event.state, &unused, &keysym);
    }
    return x11::keysym_to_vk(keysym);
}

// Without detectable auto-repeat X sends a release right before each repeated press, with the
// same time stamp; such a release is dropped.
bool is_repeat_release(Display* display, const XKeyEvent& event) {
    if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == event.keycode &&
           next.xkey.time == event.time && next.xkey.window == event.window;
}

}  // namespace

namespace x11 {

void handle_key(NativeWindow* window, XKeyEvent& event) {
    Connection* c = connection_if_open();
    const bool pressed = event.type == KeyPress;
    if (!pressed && !c->detectable_repeat && is_repeat_release(c->display, event)) return;
    const int vk = virtual_key_of(c->display, event);
    g_modifiers = modifiers_after(event.state, vk, pressed);
    const unsigned keycode = event.keycode & 0xFF;
    const bool was_down = g_keys_down.test(keycode);
    g_keys_down.set(keycode, pressed);
    if (vk == 0) return;
    const bool system = is_system_key(vk, g_modifiers);
    // Repeat count 1, scan code, context code (Alt), previous state, transition state.
    std::uint32_t lparam = 1 | ((keycode >= 8 ? (keycode - 8) & 0xFF : 0) << 16);
    if (g_modifiers.alt) lparam |= 1u << 29;
    if (!pressed) lparam |= (1u << 30) | (1u << 31);
    if (pressed && was_down) lparam |= 1u << 30;
    const UINT message =
        pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    deliver(window, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(lparam));
}

void handle_button(NativeWindow* window, const XButtonEvent& event) {
    const bool pressed = event.type == ButtonPress;
    g_modifiers = modifiers_after(event.state, 0, false);
    if (event.button == Button4 || event.button == Button5) {
        if (pressed) {
            deliver(window, WM_MOUSEWHEEL,
                    wheel_wparam(event.button, mouse_key_flags(event.state, 0, false)),
                    pack_point(event.x_root, event.y_root));
        }
        return;
    }
    UINT message = 0;
    if (event.button == Button1) {
        message = !pressed ? WM_LBUTTONUP
                  : register_press(g_clicks, window, event.button,
                                   static_cast<std::uint32_t>(event.time), event.x, event.y)
                      ? WM_LBUTTONDBLCLK
                      : WM_LBUTTONDOWN;
    } else if (event.button == Button3) {
        message = pressed ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (pressed)
            register_press(g_clicks, window, event.button, static_cast<std::uint32_t>(event.time),
                           event.x, event.y);
    } else {
        return;
    }
    deliver(window, message, mouse_key_flags(event.state, event.button, pressed),
            pack_point(event.x, event.y));
}

void handle_motion(NativeWindow* window, XMotionEvent& event) {
    Connection* c = connection_if_open();
    // A run of queued motion collapses into its last position, as Windows does.
    while (XEventsQueued(c->display, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(c->display, &next);
        if (next.type != MotionNotify || next.xmotion.window != event.window) break;
        XNextEvent(c->display, &next);
        event = next.xmotion;
    }
    g_modifiers = modifiers_after(event.state, 0, false);
    deliver(window, WM_MOUSEMOVE, mouse_key_flags(event.state, 0, false),
            pack_point(event.x, event.y));
}

// Keys released while another window had the focus never reach us.
void handle_focus_out() {
    g_modifiers = Modifiers{};
    g_keys_down.reset();
}

void release_capture_of(NativeWindow* window) {
    if (g_capture == window) release_capture();
}

void forget_input_of(NativeWindow* window) {
    if (g_clicks.window == window) g_clicks = ClickTracker{};
}


void set_capture(WindowHandle window) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !x11::is_window(window)) return;
    constexpr unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    XGrabPointer(c->display, window->xid, False, mask, GrabModeAsync, GrabModeAsync, None, None,
                 CurrentTime);
    XFlush(c->display);
    g_capture = window;
}

void release_capture() {
    x11::Connection* c = x11::connection_if_open();
    g_capture = nullptr;
    if (!c) return;
    XUngrabPointer(c->display, CurrentTime);
    XFlush(c->display);
}

bool key_is_down(int virtual_key) {
    switch (virtual_key) {
        case VK_SHIFT:
            return g_modifiers.shift;
        case VK_CONTROL:
            return g_modifiers.control;
        case VK_MENU:
            return g_modifiers.alt;
        default:
            return false;
    }
}

}  // namespace x11
}  // namespace platform
