#include "app/map_input.h"

namespace {

using namespace platform;

constexpr int key_1 = 0x31;  // main keyboard only; the numeric pad has its own code
constexpr int key_c = 0x43;
constexpr int key_i = 0x49;
constexpr int key_r = 0x52;
// The key of '/' and '?' on US keyboards (VK_OEM_2); '?' is its shifted character.
constexpr int key_slash = 0xBF;

std::int32_t low_word(std::uint64_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }
std::int32_t high_word(std::uint64_t value) {
    return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}

Point point_of(LPARAM lparam) {
    auto bits = static_cast<std::uint64_t>(lparam);
    return {low_word(bits), high_word(bits)};
}

InputAction map_key(WPARAM key) {
    switch (static_cast<int>(key)) {
        case VK_ESCAPE:
            return InputAction::Close;
        case VK_LEFT:
            return InputAction::Previous;
        case VK_RIGHT:
            return InputAction::Next;
        case key_1:
            return InputAction::ToggleActualSize;
        case key_c:
            return key_is_down(VK_CONTROL) ? InputAction::CopyToClipboard : InputAction::None;
        case key_r:
            return key_is_down(VK_SHIFT) ? InputAction::RotateCounterClockwise
                                         : InputAction::RotateClockwise;
        case VK_F11:
            return InputAction::ToggleImmersive;
        case key_i:
            return InputAction::ToggleInfo;
        case key_slash:
            return key_is_down(VK_SHIFT) ? InputAction::ToggleHelp : InputAction::None;
        case VK_F1:
            return InputAction::ToggleHelp;
        default:
            return InputAction::None;
    }
}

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
        case WM_KEYDOWN:
            return map_key(wparam);
        case WM_MOUSEWHEEL: {
            if (!wheel_delta) return InputAction::ZoomOut;
            *wheel_delta = high_word(wparam);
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
