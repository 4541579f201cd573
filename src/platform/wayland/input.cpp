// Keyboard (xkbcommon, with our own key repeat) and pointer: seat events to Win32 messages.

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/wayland/scale.h"
#include "platform/wayland/wayland.h"
#include "platform/x11/input_translate.h"

namespace platform::wayland {
namespace {

struct Keyboard {
    wl_keyboard* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    Window* focus = nullptr;
    x11::Modifiers modifiers;
    // Indexed by the evdev code masked to 8 bits, the same value send_key puts in the scan-code
    // field; on_keyboard_leave clears every bit.
    std::bitset<256> down;          // by evdev code, for the previous-state bit
    // on_repeat_info clamps negative rates to 0; dispatch_key_repeat divides a second by this rate
    // to get the repeat interval.
    std::int32_t repeat_rate = 25;  // per second; 0: no repeat
    // In milliseconds; on_key multiplies it by 1000 because every deadline here is in now_us()
    // microseconds.
    std::int32_t repeat_delay = 600;
    // The key that repeats now; 0 for none.
    std::uint32_t repeat_key = 0;
    // Saved at the press, so dispatch_key_repeat sends it without looking the key up again.
    int repeat_vk = 0;
    // An absolute now_us() time: the press time plus the delay, then advanced by one interval for
    // each repeat.
    std::int64_t repeat_due_us = 0;
};

struct Pointer {
    wl_pointer* pointer = nullptr;
    Window* focus = nullptr;
    // 24.8 fixed-point, in the focused surface's logical coordinates; pointer_point converts it
    // with that window's scale.
    wl_fixed_t x = 0;
    wl_fixed_t y = 0;
    bool left = false;
    bool right = false;
    // Fed by presses of both buttons; forget_input_of resets it when the window it refers to goes
    // away.
    x11::ClickTracker clicks;
    // on_axis_discrete adds 120 per step and on_axis_value120 adds its value as given; on_frame
    // consumes and zeroes it.
    std::int32_t wheel120 = 0;      // this frame's notches, in 1/120, Wayland's sign
    double wheel_continuous = 0.0;  // this frame's scroll without notches
    bool wheel_has_notches = false;
    // Kept across frames with its sign. For example, two frames of 60 each give nothing at first,
    // then 120: one message and a rest of 0.
    std::int32_t wheel_rest = 0;  // what did not make a whole notch yet
    // Both are created on the first set_cursor call and reused for every later enter.
    wl_cursor_theme* cursor_theme = nullptr;
    wl_surface* cursor_surface = nullptr;
};

Keyboard g_keyboard;
Pointer g_pointer;
// The latest serial from enter, leave, key, modifier and button events; motion and axis events
// leave it alone.
std::uint32_t g_serial = 0;

// Device pixels of the pointer in its window.
Point pointer_point() {
    // Without a focused window, SCALE_UNIT is used, so the position is converted unscaled.
    const std::int32_t scale = g_pointer.focus ? g_pointer.focus->scale : SCALE_UNIT;
    return Point{device_coordinate(g_pointer.x, scale), device_coordinate(g_pointer.y, scale)};
}

WPARAM mouse_flags() {
    WPARAM flags = 0;
    // Only the left and right buttons are tracked, and Alt has no MK_ flag, so only these four
    // bits can appear.
    if (g_pointer.left) flags |= MK_LBUTTON;
    if (g_pointer.right) flags |= MK_RBUTTON;
    if (g_keyboard.modifiers.shift) flags |= MK_SHIFT;
    if (g_keyboard.modifiers.control) flags |= MK_CONTROL;
    return flags;
}

// The pointers are nulled after the unref, so a second call does nothing.
void free_keymap() {
    if (g_keyboard.state) xkb_state_unref(g_keyboard.state);
    if (g_keyboard.keymap) xkb_keymap_unref(g_keyboard.keymap);
    g_keyboard.state = nullptr;
    g_keyboard.keymap = nullptr;
}

void on_keymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    // The compositor hands the fd over, so every path closes it, including this rejected one.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    // A private read-only mapping stays valid after close, so the fd is closed at once and the
    // text is read through the mapping.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    // The context is created on the first keymap and kept for every later one.
    if (!g_keyboard.context) g_keyboard.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The length stops at the first NUL within size, so a terminating NUL is not passed as keymap
    // text.
    xkb_keymap* keymap =
        g_keyboard.context
            ? xkb_keymap_new_from_buffer(g_keyboard.context, static_cast<const char*>(text),
                                         strnlen(static_cast<const char*>(text), size),
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
            : nullptr;
    // The mapping is dropped whether or not the compile succeeded.
    munmap(text, size);
    // On a failed compile, the previous keymap and state stay in use.
    if (!keymap) return;
    // The old state goes with its keymap; the new state starts with no modifiers set until the
    // next on_modifiers call.
    free_keymap();
    g_keyboard.keymap = keymap;
    g_keyboard.state = xkb_state_new(keymap);
}

// Clearing repeat_key alone is enough: key_repeat_due_us then reports 0, so the loop stops
// scheduling repeats, and repeat_vk and the due time are just left stale.
void stop_repeat() { g_keyboard.repeat_key = 0; }

void on_keyboard_enter(void*, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) {
    g_serial = serial;
    // find_window gives null for a surface that is not a live window of ours; keys then still
    // update state but are not delivered.
    g_keyboard.focus = find_window(surface);
}

// Keys released while another window had the focus never reach us.
void on_keyboard_leave(void*, wl_keyboard*, std::uint32_t serial, wl_surface*) {
    g_serial = serial;
    // Dropping held modifiers, down bits and the repeat stops a key pressed before leaving from
    // repeating into, or showing as previously down in, the next window.
    g_keyboard.focus = nullptr;
    g_keyboard.modifiers = x11::Modifiers{};
    g_keyboard.down.reset();
    stop_repeat();
}

// The unshifted keysym on the main keyboard (Shift+1 is still '1'), the NumLock-resolved one on
// the keypad, as the X11 backend reads them.
int virtual_key_of(std::uint32_t key) {
    // Before any keymap arrives, every key maps to VK 0, and on_key delivers nothing for it.
    if (!g_keyboard.state) return 0;
    // XKB keycodes are evdev codes plus 8.
    const xkb_keycode_t code = key + 8;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(g_keyboard.state, code);
    const xkb_keysym_t* syms = nullptr;
    xkb_keysym_t keysym = XKB_KEY_NoSymbol;
    // Level 0 of the key's current layout, with layout 0 used when the state reports none; a key
    // without symbols stays NoSymbol.
    if (xkb_keymap_key_get_syms_by_level(g_keyboard.keymap, code,
                                         layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms) > 0)
        keysym = syms[0];
    // Keypad keys instead take the state's symbol, so NumLock decides between digits and
    // navigation keys.
    if (x11::is_keypad_keysym(keysym)) keysym = xkb_state_key_get_one_sym(g_keyboard.state, code);
    return x11::keysym_to_vk(keysym);
}

// Used both for real key events and for repeats, which come from dispatch_key_repeat as pressed
// with was_down set.
void send_key(Window* window, std::uint32_t key, int vk, bool pressed, bool was_down) {
    const bool system = x11::is_system_key(vk, g_keyboard.modifiers);
    // Repeat count 1, scan code, context code (Alt), previous state, transition state.
    std::uint32_t lparam = 1 | ((key & 0xFF) << 16);
    if (g_keyboard.modifiers.alt) lparam |= 1u << 29;
    // A release sets both the previous-state and transition bits; the same key 30 released gives
    // 0xC01E0001.
    if (!pressed) lparam |= (1u << 30) | (1u << 31);
    // A press of a key already marked down, such as each repeat, sets only the previous-state bit.
    if (pressed && was_down) lparam |= 1u << 30;
    const UINT message =
        pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    deliver(window, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(lparam));
}

void on_key(void*, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key,
            std::uint32_t state) {
    g_serial = serial;
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // Computed from level 0, so the modifier changes below do not alter the VK.
    const int vk = virtual_key_of(key);
    // The compositor sends the modifiers after the key: the key itself is applied on top.
    if (vk == VK_SHIFT) g_keyboard.modifiers.shift = pressed;
    if (vk == VK_CONTROL) g_keyboard.modifiers.control = pressed;
    if (vk == VK_MENU) g_keyboard.modifiers.alt = pressed;
    const std::size_t index = key & 0xFF;
    // Read before the bit is overwritten, so a second press without a release reports the key as
    // previously down.
    const bool was_down = g_keyboard.down.test(index);
    g_keyboard.down.set(index, pressed);
    // A repeat starts only on a press with a nonzero rate, a keymap, a key XKB marks as repeating
    // and a known VK. A new press replaces the repeating key, and a delay of 600 ms puts the first
    // repeat 600000 us after the press.
    if (pressed && g_keyboard.repeat_rate > 0 && g_keyboard.keymap &&
        xkb_keymap_key_repeats(g_keyboard.keymap, key + 8) && vk != 0) {
        g_keyboard.repeat_key = key;
        g_keyboard.repeat_vk = vk;
        g_keyboard.repeat_due_us = now_us() + std::int64_t{g_keyboard.repeat_delay} * 1000;
    } else if (!pressed && key == g_keyboard.repeat_key) {
        stop_repeat();
    }
    Window* window = g_keyboard.focus;
    // Modifier, down-bit and repeat state are updated above even when nothing is delivered.
    if (vk == 0 || !window || !window->alive) return;
    send_key(window, key, vk, pressed, was_down);
}

void on_modifiers(void*, wl_keyboard*, std::uint32_t serial, std::uint32_t depressed,
                  std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    g_serial = serial;
    // Without a keymap, the modifiers keep whatever on_key set from the keys themselves.
    if (!g_keyboard.state) return;
    // The group is passed as the locked layout; depressed and latched layouts are zero.
    xkb_state_update_mask(g_keyboard.state, depressed, latched, locked, 0, 0, group);
    auto active = [](const char* name) {
        return xkb_state_mod_name_is_active(g_keyboard.state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    // Replaces the per-key values from on_key with XKB's effective modifiers, which include
    // latched and locked ones.
    g_keyboard.modifiers = x11::Modifiers{active(XKB_MOD_NAME_SHIFT), active(XKB_MOD_NAME_CTRL),
                                          active(XKB_MOD_NAME_ALT)};
}

void on_repeat_info(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    // Negative values clamp to 0. A rate of 0 stops a running repeat, and a delay of 0 makes the
    // first repeat due at the press itself.
    g_keyboard.repeat_rate = std::max(0, rate);
    g_keyboard.repeat_delay = std::max(0, delay);
    if (rate <= 0) stop_repeat();
}

// Positional: the order must match wl_keyboard_listener's members, from keymap through
// repeat_info.
const wl_keyboard_listener keyboard_listener{on_keymap, on_keyboard_enter, on_keyboard_leave,
                                             on_key,    on_modifiers,      on_repeat_info};

void set_cursor(wl_pointer* pointer, std::uint32_t serial) {
    Globals& g = globals();
    // Integer division truncates a fractional output scale, so 1.5x gives 1 and 2.5x gives 2; the
    // max keeps it at least 1.
    const std::int32_t scale = std::max(1, output_scale(g_pointer.focus) / SCALE_UNIT);
    if (!g_pointer.cursor_theme) {
        // The desktop's cursor theme and size, as XCURSOR_* give them to every toolkit.
        const char* size_text = std::getenv("XCURSOR_SIZE");
        // An unset variable gives 24, while text atoi cannot read gives 0, which clamps to 8.
        const int size = size_text ? std::clamp(std::atoi(size_text), 8, 256) : 24;
        // Loaded at size times scale pixels (24 at scale 2 loads 48-pixel images), then kept for
        // later calls.
        g_pointer.cursor_theme =
            wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, g.shm);
    }
    // Without a theme or a left_ptr cursor, the function returns before wl_pointer_set_cursor is
    // called.
    wl_cursor* cursor = g_pointer.cursor_theme
                            ? wl_cursor_theme_get_cursor(g_pointer.cursor_theme, "left_ptr")
                            : nullptr;
    if (!cursor || cursor->image_count == 0) return;
    // Only the first image is shown, so an animated cursor stays on its first frame.
    wl_cursor_image* image = cursor->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    if (!g_pointer.cursor_surface)
        g_pointer.cursor_surface = wl_compositor_create_surface(g.compositor);
    // The buffer scale tells the compositor the image is scale times denser, so the hotspot is
    // divided to get surface units: hotspot 8 at scale 2 becomes 4.
    wl_surface_set_buffer_scale(g_pointer.cursor_surface, scale);
    wl_surface_attach(g_pointer.cursor_surface, buffer, 0, 0);
    wl_surface_damage(g_pointer.cursor_surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(g_pointer.cursor_surface);
    wl_pointer_set_cursor(pointer, serial, g_pointer.cursor_surface,
                          static_cast<std::int32_t>(image->hotspot_x) / scale,
                          static_cast<std::int32_t>(image->hotspot_y) / scale);
}

void on_pointer_enter(void*, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface,
                      wl_fixed_t x, wl_fixed_t y) {
    g_serial = serial;
    g_pointer.focus = find_window(surface);
    g_pointer.x = x;
    g_pointer.y = y;
    // wl_pointer_set_cursor needs the serial of this enter event, so the cursor is set here and
    // only over our own windows.
    if (g_pointer.focus) set_cursor(pointer, serial);
}

void on_pointer_leave(void*, wl_pointer*, std::uint32_t serial, wl_surface*) {
    g_serial = serial;
    g_pointer.focus = nullptr;
    // Button flags are cleared so MK_ flags never report a button as held after the pointer has
    // gone.
    g_pointer.left = false;
    g_pointer.right = false;
}

void on_motion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    g_pointer.x = x;
    // Stored before the focus check, so later button and wheel events use the newest position.
    g_pointer.y = y;
    Window* window = g_pointer.focus;
    if (!window || !window->alive) return;
    const Point p = pointer_point();
    deliver(window, WM_MOUSEMOVE, mouse_flags(), pack_point(p.x, p.y));
}

void on_button(void*, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
               std::uint32_t state) {
    g_serial = serial;
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    Window* window = g_pointer.focus;
    // Other buttons are ignored entirely, without touching any state.
    if (button != BTN_LEFT && button != BTN_RIGHT) return;
    // X's numbers, which the double-click rule keeps apart.
    const unsigned number = button == BTN_LEFT ? 1 : 3;
    (button == BTN_LEFT ? g_pointer.left : g_pointer.right) = pressed;
    if (!window || !window->alive) return;
    const Point p = pointer_point();
    UINT message = 0;
    // A left release is always WM_LBUTTONUP; a press is WM_LBUTTONDBLCLK when register_press
    // reports a double click, otherwise WM_LBUTTONDOWN.
    if (button == BTN_LEFT) {
        message = !pressed ? WM_LBUTTONUP
                  : x11::register_press(g_pointer.clicks, window, number, time, p.x, p.y)
                      ? WM_LBUTTONDBLCLK
                      : WM_LBUTTONDOWN;
    } else {
        message = pressed ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        // A right press is recorded in the tracker, but its result is not used: no right
        // double-click message is ever sent.
        if (pressed) x11::register_press(g_pointer.clicks, window, number, time, p.x, p.y);
    }
    // Flags are read after the state change, so a left-down message carries MK_LBUTTON and a
    // left-up does not.
    deliver(window, message, mouse_flags(), pack_point(p.x, p.y));
}

void on_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    // Only vertical scroll counts; values add up until on_frame.
    g_pointer.wheel_continuous += wl_fixed_to_double(value);
}

void on_axis_discrete(void*, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    // Each discrete step counts as 120, so -1 gives -120.
    g_pointer.wheel120 += discrete * 120;
    g_pointer.wheel_has_notches = true;
}

void on_axis_value120(void*, wl_pointer*, std::uint32_t axis, std::int32_t value120) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    if (!g_pointer.wheel_has_notches) g_pointer.wheel120 = 0;
    g_pointer.wheel120 += value120;
    g_pointer.wheel_has_notches = true;
}

// One WM_MOUSEWHEEL per whole notch, as X11's buttons 4 and 5 give them; without notches (a
// touchpad) ten units of scroll make one, as compositors scale a wheel's click.
void on_frame(void*, wl_pointer*) {
    // Continuous scroll times 12 puts ten units at 120. For example, 15.0 gives 180: one message
    // and a rest of 60.
    std::int32_t amount =
        g_pointer.wheel_has_notches
            ? g_pointer.wheel120
            : static_cast<std::int32_t>(std::lround(g_pointer.wheel_continuous * 12));
    // The accumulators reset before the focus check, so scroll with no live window is dropped
    // rather than saved.
    g_pointer.wheel120 = 0;
    g_pointer.wheel_continuous = 0;
    g_pointer.wheel_has_notches = false;
    Window* window = g_pointer.focus;
    if (amount == 0 || !window || !window->alive) return;
    // The rest joins only a nonzero frame, so an empty frame never flushes it.
    amount += g_pointer.wheel_rest;
    const Point p = pointer_point();
    // The window is checked on every step because a delivered message may destroy it.
    while (std::abs(amount) >= WHEEL_DELTA && window->alive) {
        // Wayland counts towards the user as positive, Windows away from the user.
        const int delta = amount > 0 ? -WHEEL_DELTA : WHEEL_DELTA;
        amount += delta;
        // The delta goes in the high word as a 16-bit two's complement value (-120 becomes
        // 0xFF88), and the MK_ flags go in the low word.
        const WPARAM wparam = (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) |
                              (mouse_flags() & 0xFFFF);
        deliver(window, WM_MOUSEWHEEL, wparam, pack_point(p.x, p.y));
    }
    // For example, an amount of 300 sends two messages and leaves 60 for the next frame.
    g_pointer.wheel_rest = amount;
}

// These events are not used, but the listener needs a function in their slots.
void on_axis_source(void*, wl_pointer*, std::uint32_t) {}
void on_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}

// Positional: the order must match wl_pointer_listener's members, from enter through
// axis_value120.
const wl_pointer_listener pointer_listener{
    on_pointer_enter, on_pointer_leave, on_motion,    on_button,        on_axis,
    on_frame,         on_axis_source,   on_axis_stop, on_axis_discrete, on_axis_value120};

}  // namespace

// Acquires or releases each device as its capability appears or goes; a repeated call with the
// same capabilities changes nothing.
void bind_seat_input(std::uint32_t capabilities) {
    wl_seat* seat = globals().seat;
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !g_keyboard.keyboard) {
        g_keyboard.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g_keyboard.keyboard, &keyboard_listener, nullptr);
    } else if (!keyboard && g_keyboard.keyboard) {
        wl_keyboard_release(g_keyboard.keyboard);
        g_keyboard.keyboard = nullptr;
        g_keyboard.focus = nullptr;
        stop_repeat();
    }
    if (pointer && !g_pointer.pointer) {
        g_pointer.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(g_pointer.pointer, &pointer_listener, nullptr);
    } else if (!pointer && g_pointer.pointer) {
        wl_pointer_release(g_pointer.pointer);
        g_pointer.pointer = nullptr;
        // The cursor theme and surface are kept across pointer loss.
        g_pointer.focus = nullptr;
    }
}

// 0 means no repeat is due, which dispatch_timer and timeout_ms treat as absent; a repeat needs
// both a key and a focus.
std::int64_t key_repeat_due_us() {
    return g_keyboard.repeat_key && g_keyboard.focus ? g_keyboard.repeat_due_us : 0;
}

void dispatch_key_repeat() {
    // A rate of 25 gives 40000 us; the max keeps a zero rate from dividing by zero.
    const std::int64_t interval = 1000000 / std::max(1, g_keyboard.repeat_rate);
    // A late loop repeats once, not in a burst.
    const std::int64_t now = now_us();
    // The next due time is advanced from the previous due time, not from now, for a steady
    // cadence. Example: due 1000000, interval 40000, now 1100000 gives 1040000, which is past, so
    // the due time becomes 1140000.
    g_keyboard.repeat_due_us += interval;
    if (g_keyboard.repeat_due_us < now) g_keyboard.repeat_due_us = now + interval;
    Window* window = g_keyboard.focus;
    if (window && window->alive)
        send_key(window, g_keyboard.repeat_key, g_keyboard.repeat_vk, true, true);
}

// Drops every reference input state holds to the window, so later seat events neither go to it nor
// count clicks on it.
void forget_input_of(Window* window) {
    if (g_keyboard.focus == window) {
        g_keyboard.focus = nullptr;
        stop_repeat();
    }
    if (g_pointer.focus == window) g_pointer.focus = nullptr;
    if (g_pointer.clicks.window == window) g_pointer.clicks = x11::ClickTracker{};
}

// 0 until the first event that carries a serial.
std::uint32_t input_serial() { return g_serial; }

// The compositor grabs the pointer for the window while a button is down.
void set_capture(WindowHandle) {}
void release_capture() {}

// Answers only Shift, Control and Alt from the tracked modifiers; every other VK reports false,
// and the down bits are not consulted.
bool key_is_down(int virtual_key) {
    switch (virtual_key) {
        case VK_SHIFT:
            return g_keyboard.modifiers.shift;
        case VK_CONTROL:
            return g_keyboard.modifiers.control;
        case VK_MENU:
            return g_keyboard.modifiers.alt;
        default:
            return false;
    }
}

// The origin while the pointer is over none of our windows.
Point cursor_pos() { return g_pointer.focus ? pointer_point() : Point{}; }

}  // namespace platform::wayland
