#pragma once
// Pure pieces of the X11 input translation: keysyms to virtual keys, Win32 parameter packing,
// the double-click decision. Header-only so the unit tests use them without a display.

#include <X11/X.h>
#include <X11/keysym.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/window.h"

namespace platform::x11 {

// The virtual key Windows reports for a keysym; 0 when there is none. The caller passes the
// unshifted keysym for the main keyboard (so Shift+1 is still '1') and the NumLock-resolved one
// for the keypad (so keypad 1 is VK_NUMPAD1 with NumLock and VK_END without).
inline int keysym_to_vk(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return 0x41 + static_cast<int>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z) return 0x41 + static_cast<int>(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9) return 0x30 + static_cast<int>(keysym - XK_0);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return VK_NUMPAD0 + static_cast<int>(keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24) return VK_F1 + static_cast<int>(keysym - XK_F1);
    switch (keysym) {
        case XK_BackSpace:
            return VK_BACK;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return VK_TAB;
        case XK_Return:
        case XK_KP_Enter:
            return VK_RETURN;
        case XK_Pause:
            return 0x13;
        case XK_Caps_Lock:
            return 0x14;
        case XK_Escape:
            return VK_ESCAPE;
        case XK_space:
        case XK_KP_Space:
            return VK_SPACE;
        case XK_Prior:
        case XK_KP_Prior:
            return VK_PRIOR;
        case XK_Next:
        case XK_KP_Next:
            return VK_NEXT;
        case XK_End:
        case XK_KP_End:
            return VK_END;
        case XK_Home:
        case XK_KP_Home:
            return VK_HOME;
        case XK_Left:
        case XK_KP_Left:
            return VK_LEFT;
        case XK_Up:
        case XK_KP_Up:
            return VK_UP;
        case XK_Right:
        case XK_KP_Right:
            return VK_RIGHT;
        case XK_Down:
        case XK_KP_Down:
            return VK_DOWN;
        case XK_KP_Begin:
            return 0x0C;  // VK_CLEAR
        case XK_Print:
            return 0x2C;
        case XK_Insert:
        case XK_KP_Insert:
            return 0x2D;
        case XK_Delete:
        case XK_KP_Delete:
            return VK_DELETE;
        case XK_Super_L:
            return 0x5B;
        case XK_Super_R:
            return 0x5C;
        case XK_Menu:
            return 0x5D;
        case XK_KP_Multiply:
            return 0x6A;
        case XK_KP_Add:
            return 0x6B;
        case XK_KP_Separator:
            return 0x6C;
        case XK_KP_Subtract:
            return 0x6D;
        case XK_KP_Decimal:
            return 0x6E;
        case XK_KP_Divide:
            return 0x6F;
        case XK_Num_Lock:
            return 0x90;
        case XK_Scroll_Lock:
            return 0x91;
        case XK_Shift_L:
        case XK_Shift_R:
            return VK_SHIFT;
        case XK_Control_L:
        case XK_Control_R:
            return VK_CONTROL;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return VK_MENU;
        case XK_semicolon:
            return 0xBA;
        case XK_equal:
        case XK_plus:  // a key of its own on some layouts (German), VK_OEM_PLUS there too
            return 0xBB;
        case XK_comma:
            return 0xBC;
        case XK_minus:
            return 0xBD;
        case XK_period:
            return 0xBE;
        case XK_slash:
            return 0xBF;
        case XK_grave:
            return 0xC0;
        case XK_bracketleft:
            return 0xDB;
        case XK_backslash:
            return 0xDC;
        case XK_bracketright:
            return 0xDD;
        case XK_apostrophe:
            return 0xDE;
        default:
            return 0;
    }
}

// Keys of the keypad whose meaning depends on NumLock.
inline bool is_keypad_keysym(unsigned long keysym) {
    return keysym >= XK_KP_Space && keysym <= XK_KP_Equal;
}

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// X reports the state before the event; Windows answers GetKeyState after it, so the key of the
// event itself is applied on top.
inline Modifiers modifiers_after(unsigned state, int vk, bool pressed) {
    Modifiers m{(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0};
    if (vk == VK_SHIFT) m.shift = pressed;
    if (vk == VK_CONTROL) m.control = pressed;
    if (vk == VK_MENU) m.alt = pressed;
    return m;
}

// Alt without Ctrl (AltGr and Ctrl+Alt stay ordinary keys), or F10, makes a system key.
inline bool is_system_key(int vk, const Modifiers& m) {
    return (m.alt && !m.control) || vk == VK_F10;
}

using platform::pack_point;
using platform::pack_size;

// MK_* flags of a mouse message. X gives the state before the event, Windows after it.
inline WPARAM mouse_key_flags(unsigned state, unsigned button, bool pressed) {
    bool left = (state & Button1Mask) != 0;
    bool right = (state & Button3Mask) != 0;
    if (button == Button1) left = pressed;
    if (button == Button3) right = pressed;
    WPARAM flags = 0;
    if (left) flags |= MK_LBUTTON;
    if (right) flags |= MK_RBUTTON;
    if (state & ShiftMask) flags |= MK_SHIFT;
    if (state & ControlMask) flags |= MK_CONTROL;
    return flags;
}

// wParam of WM_MOUSEWHEEL: the signed delta in the high word, the key flags in the low word.
// Button 4 turns away from the user (positive), button 5 towards (negative).
inline WPARAM wheel_wparam(unsigned button, WPARAM key_flags) {
    const int delta = button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
    return (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | (key_flags & 0xFFFF);
}

// Windows' rule: a second press of the same button on the same window within the double-click
// time and inside a 4x4-pixel box centred on the first press is a double click; the press after
// a double click starts a new sequence.
constexpr std::uint32_t DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_HALF_BOX = 2;

struct ClickTracker {
    bool armed = false;
    const void* window = nullptr;
    unsigned button = 0;
    std::uint32_t time = 0;
    int x = 0;
    int y = 0;
};

// Records the press and answers whether it completes a double click.
inline bool register_press(ClickTracker& t, const void* window, unsigned button, std::uint32_t time,
                           int x, int y) {
    const bool dbl = t.armed && t.window == window && t.button == button &&
                     static_cast<std::uint32_t>(time - t.time) <= DOUBLE_CLICK_MS &&
                     std::abs(x - t.x) <= DOUBLE_CLICK_HALF_BOX &&
                     std::abs(y - t.y) <= DOUBLE_CLICK_HALF_BOX;
    if (dbl) {
        t.armed = false;
    } else {
        t = ClickTracker{true, window, button, time, x, y};
    }
    return dbl;
}

// Xft.dpi from the RESOURCE_MANAGER text ("Xft.dpi:\t96" on a line of its own); 0 when absent.
inline unsigned parse_xft_dpi(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    std::size_t line = 0;
    while (line < resources.size()) {
        std::size_t end = resources.find('\n', line);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view text = resources.substr(line, end - line);
        if (text.substr(0, key.size()) == key) {
            text.remove_prefix(key.size());
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            double dpi = 0;
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), dpi);
            (void)ptr;
            if (ec != std::errc{} || !(dpi >= 1 && dpi <= 10000)) return 0;
            return static_cast<unsigned>(std::lround(dpi));
        }
        line = end + 1;
    }
    return 0;
}

}  // namespace platform::x11
