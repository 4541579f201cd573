/*
 * Turns window messages into InputAction values: map_input sorts messages by kind, sends key
 * presses to map_key and button and move messages to map_mouse, and fills the optional wheel-delta
 * and point outputs only when the caller passes them. A zoom key is reported as one signed wheel
 * step aimed at the client centre, so a caller can handle keyboard zoom and wheel zoom the same
 * way.
 */
#include "app/map_input.h"

namespace {

using namespace platform;

// Digits of the main keyboard only; the numeric pad has its own codes.
constexpr int key_0 = 0x30;
constexpr int key_1 = 0x31;
constexpr int key_c = 0x43;
constexpr int key_f = 0x46;
constexpr int key_q = 0x51;
constexpr int key_r = 0x52;
constexpr int key_s = 0x53;
constexpr int key_add = 0x6B;       // numeric pad +
constexpr int key_subtract = 0x6D;  // numeric pad -
constexpr int key_plus = 0xBB;      // the key of = and + (VK_OEM_PLUS), whatever the layout
constexpr int key_minus = 0xBD;     // VK_OEM_MINUS
constexpr int key_z = 0x5A;
constexpr int key_i = 0x49;
// The key of '/' and '?' on US keyboards (VK_OEM_2); '?' is its shifted character.
constexpr int key_slash = 0xBF;

// The cast through int16 keeps the sign: 0xFFFF gives -1, so points left of or above the window,
// and negative wheel deltas such as 0xFF88 (-120), come back negative.
std::int32_t low_word(std::uint64_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }
std::int32_t high_word(std::uint64_t value) {
    return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}

// The x coordinate is in the low word and y in the high word of the parameter.
Point point_of(LPARAM lparam) {
    auto bits = static_cast<std::uint64_t>(lparam);
    return {low_word(bits), high_word(bits)};
}

// Integer halving, so an 801x600 client area gives (400, 300).
Point window_centre(WindowHandle window) {
    int width = 0;
    int height = 0;
    client_size(window, width, height);
    return {width / 2, height / 2};
}

// Only Ctrl and Shift are read, and only for C, R, Z and the slash key; every other key maps the
// same with or without modifiers.
InputAction map_key(WPARAM key) {
    switch (static_cast<int>(key)) {
        case VK_ESCAPE:
            return InputAction::LeaveFullscreenOrClose;
        case key_q:
            return InputAction::Close;
        case VK_LEFT:
        case VK_BACK:
        case VK_PRIOR:
            return InputAction::Previous;
        case VK_RIGHT:
        case VK_SPACE:
        case VK_NEXT:
            return InputAction::Next;
        case key_plus:
        case key_add:
            return InputAction::ZoomIn;
        case key_minus:
        case key_subtract:
            return InputAction::ZoomOut;
        case key_0:
            return InputAction::FitToWindow;
        case key_1:
            return InputAction::ToggleActualSize;
        case key_f:
            return InputAction::ToggleFullscreen;
        case key_s:
            return InputAction::ToggleSlideshow;
        case key_c:
            // The modifier is read at the moment the message is mapped, so plain C yields None.
            return key_is_down(VK_CONTROL) ? InputAction::CopyToClipboard : InputAction::None;
        case key_r:
            return key_is_down(VK_SHIFT) ? InputAction::RotateCounterClockwise
                                         : InputAction::RotateClockwise;
        case VK_F11:
            return InputAction::ToggleImmersive;
        case VK_HOME:
            return InputAction::First;
        case VK_END:
            return InputAction::Last;
        // Shift+Delete too: nothing is ever deleted for good.
        case VK_DELETE:
            return InputAction::MoveToTrash;
        case key_z:
            return key_is_down(VK_CONTROL) ? InputAction::UndoTrash : InputAction::None;
        case key_i:
            return InputAction::ToggleInfo;
        case key_slash:
            // Only the shifted press, '?', opens help; plain '/' does nothing.
            return key_is_down(VK_SHIFT) ? InputAction::ToggleHelp : InputAction::None;
        case VK_F1:
            return InputAction::ToggleHelp;
        default:
            return InputAction::None;
    }
}

// A move pans only while the left button is held, as flagged in wparam; the right button acts on
// release, not on press.
InputAction map_mouse(UINT message, WPARAM wparam) {
    switch (message) {
        case WM_MOUSEMOVE:
            return (wparam & MK_LBUTTON) ? InputAction::PanMove : InputAction::None;
        case WM_LBUTTONDOWN:
            return InputAction::PanBegin;
        case WM_LBUTTONUP:
            return InputAction::PanEnd;
        case WM_LBUTTONDBLCLK:
            return InputAction::ToggleImmersive;
        case WM_RBUTTONUP:
            return InputAction::Close;
        default:
            return InputAction::None;
    }
}

}  // namespace

InputAction map_input(UINT message, WPARAM wparam, LPARAM lparam, WindowHandle window,
                      std::int32_t* wheel_delta, Point* point) {
    switch (message) {
        case WM_KEYDOWN: {
            const InputAction action = map_key(wparam);
            const bool zoom = action == InputAction::ZoomIn || action == InputAction::ZoomOut;
            if (zoom && wheel_delta)
                *wheel_delta = action == InputAction::ZoomIn ? WHEEL_DELTA : -WHEEL_DELTA;
            if (zoom && point) *point = window_centre(window);
            return action;
        }
        case WM_MOUSEWHEEL: {
            if (!wheel_delta) return InputAction::ZoomOut;
            *wheel_delta = high_word(wparam);
            // The wheel's lparam holds screen coordinates, so it is converted; the other mouse
            // messages below already carry client coordinates.
            if (point) *point = screen_to_client(window, point_of(lparam));
            return *wheel_delta > 0 ? InputAction::ZoomIn : InputAction::ZoomOut;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONUP:
            if (point) *point = point_of(lparam);
            return map_mouse(message, wparam);
        default:
            return InputAction::None;
    }
}
