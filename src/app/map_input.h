#pragma once
// The mapping of keyboard and mouse messages to the viewer's input actions.

#include <cstdint>

#include "platform/window.h"

enum class InputAction : std::int32_t {
    None = 0,
    ZoomIn = 1,
    ZoomOut = 2,
    PanBegin = 3,
    PanMove = 4,
    PanEnd = 5,
    ToggleImmersive = 6,
    Close = 7,
    Previous = 8,
    Next = 9,
    ToggleActualSize = 10,
    RotateClockwise = 11,
    RotateCounterClockwise = 12,
    CopyToClipboard = 13,
    ToggleInfo = 14,
    ToggleHelp = 15,
};

// Pure but for the modifier state (platform::key_is_down) and, for the wheel, the conversion of
// the pointer to client coordinates. Mouse messages give the client point; the wheel gives its
// delta and the point. Without a wheel output a wheel message is ZoomOut and reads nothing.
InputAction map_input(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                      platform::WindowHandle window, std::int32_t* wheel_delta = nullptr,
                      platform::Point* point = nullptr);
