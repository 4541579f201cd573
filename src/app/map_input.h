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
    FitToWindow = 14,
    ToggleFullscreen = 15,
    ToggleSlideshow = 16,
    // Escape: leaves fullscreen, or closes when the window is not fullscreen.
    LeaveFullscreenOrClose = 17,
    First = 18,
    Last = 19,
    MoveToTrash = 20,
    UndoTrash = 21,
    ToggleInfo = 22,
    ToggleHelp = 23,
};

// Pure but for the modifier state (platform::key_is_down), for the wheel the conversion of the
// pointer to client coordinates, and for the zoom keys the client size. Mouse messages give the
// client point; the wheel gives its delta and the point; a zoom key gives one wheel step and the
// centre of the window. Without a wheel output a wheel message is ZoomOut and reads nothing.
InputAction map_input(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                      platform::WindowHandle window, std::int32_t* wheel_delta = nullptr,
                      platform::Point* point = nullptr);
