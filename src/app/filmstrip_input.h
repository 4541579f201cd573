#pragma once
// The strip's first look at clicks, double clicks and wheel turns: each answers true when it
// handled the message, which then does not reach the input mapping.

#include <cstdint>

#include "platform/window.h"

struct App;

bool filmstrip_press(App& app, platform::Point point);
bool filmstrip_double_click(App& app, platform::Point point);
bool filmstrip_wheel(App& app, platform::Point point, std::int32_t wheel_delta);
