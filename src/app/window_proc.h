#pragma once
// The class window procedure: finds the App through the window's user data.

#include "platform/window.h"

platform::LRESULT window_static_proc(platform::WindowHandle window, platform::UINT message,
                                     platform::WPARAM wparam, platform::LPARAM lparam);

struct App;
// WM_DPICHANGED (app/immersive.cpp): lparam points to the suggested rectangle.
void on_dpi_changed(App& app, platform::LPARAM lparam);
// WM_DISPLAYCHANGE (app/display_colours.cpp): the display's colour profile may be another.
void on_display_change(App& app);
