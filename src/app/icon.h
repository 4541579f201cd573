#pragma once
// The application icon, drawn in code: a rounded tile with a sun over two mountains.

#include <vector>

#include "platform/window.h"

// The seven sizes 16, 24, 32, 48, 64, 128 and 256 pixels, straight-alpha ARGB.
std::vector<platform::IconImage> app_icon_images();
