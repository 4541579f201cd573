#pragma once
// The application icon, drawn in code: a rounded tile with a sun over two mountains.

#include <vector>

#include "platform/window.h"

struct IconColour {
    float r, g, b;
};

// The picture in unit coordinates (the tile spans 0..1, y downwards); the drawn sizes and the
// scalable SVG of the desktop install are both made from it.
struct IconDesign {
    IconColour sky_top{0.16f, 0.36f, 0.78f};
    IconColour sky_low{0.56f, 0.80f, 0.98f};
    IconColour sun{1.00f, 0.82f, 0.30f};
    IconColour far_mountain{0.33f, 0.47f, 0.72f};
    IconColour near_mountain{0.15f, 0.55f, 0.38f};
    float sky_depth = 0.7f;  // the sky's gradient runs over this height from the tile's top
    float sun_x = 0.68f, sun_y = 0.32f, sun_radius = 0.12f;
    // A mountain is everything under two flanks falling from its apex with the given slope.
    float far_x = 0.34f, far_y = 0.40f, far_slope = 1.15f;
    float near_x = 0.72f, near_y = 0.56f, near_slope = 0.85f;
    float corner_radius = 0.2f;
    float inset = 0.04f;  // margin around the tile; none at 24 px and below
};

inline constexpr IconDesign ICON_DESIGN{};

// The seven sizes 16, 24, 32, 48, 64, 128 and 256 pixels, straight-alpha ARGB.
std::vector<platform::IconImage> app_icon_images();
