/*
 * Renders the application icon pixel by pixel from ICON_DESIGN, at each listed size. Each pixel
 * centre is mapped into unit coordinates. The sun, the far mountain and the near mountain are then
 * blended in that order over the sky gradient, each weighted by its coverage. The rounded tile's
 * coverage becomes the pixel's alpha. Signed distances are computed in unit space and multiplied
 * by the size to give pixels, so every size gets a one-pixel soft edge.
 */
#include "app/icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using Colour = IconColour;

// Linear blend: t of 0 gives a, and t of 1 gives b.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Signed distances in unit coordinates (the tile spans 0..1); negative inside.
float rounded_square_distance(float x, float y, float inset, float radius) {
    // q measures how far the point lies past the edges of the inner square, shrunk by the radius.
    // Positive in both axes means a corner region, where the Euclidean part adds the arc.
    float qx = std::fabs(x - 0.5f) - (0.5f - inset - radius);
    float qy = std::fabs(y - 0.5f) - (0.5f - inset - radius);
    float ox = std::max(qx, 0.0f);
    float oy = std::max(qy, 0.0f);
    float outside = std::sqrt(ox * ox + oy * oy);
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float circle_distance(float x, float y, float cx, float cy, float radius) {
    return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - radius;
}

// A peak at (apex_x, apex_y) whose flanks fall with the given slope.
float mountain_distance(float x, float y, float apex_x, float apex_y, float slope) {
    float ridge = apex_y + slope * std::fabs(x - apex_x);
    // Dividing by sqrt(1 + slope²) turns the vertical gap to the ridge into a perpendicular
    // distance, so the soft edge keeps the same width as on the other shapes.
    return (ridge - y) / std::sqrt(1.0f + slope * slope);
}

// Coverage of a pixel from a distance given in pixels: a one-pixel soft edge.
float coverage(float distance_px) { return std::clamp(0.5f - distance_px, 0.0f, 1.0f); }

std::uint32_t pack(Colour c, float alpha) {
    auto byte = [](float v) {
        // Rounds to the nearest byte: 0.5 becomes 127.5 + 0.5, which truncates to 128.
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    // Alpha sits in the top byte, then red, green and blue, with the colour not multiplied by
    // alpha.
    return byte(alpha) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

platform::IconImage draw_icon(int size) {
    const IconDesign& d = ICON_DESIGN;
    const float pixels = static_cast<float>(size);
    // The smallest sizes fill the whole square so that the picture stays legible.
    const float inset = size <= 24 ? 0.0f : d.inset;

    platform::IconImage image;
    image.size = size;
    image.argb.resize(static_cast<std::size_t>(size) * size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float x = (static_cast<float>(px) + 0.5f) / pixels;
            float y = (static_cast<float>(py) + 0.5f) / pixels;
            // t runs from 0 at the inset top to 1 at sky_depth below it; y 0.39 with inset 0.04
            // gives (0.39 − 0.04) / 0.7 = 0.5.
            Colour c = mix(d.sky_top, d.sky_low, std::clamp((y - inset) / d.sky_depth, 0.0f, 1.0f));
            c = mix(c, d.sun,
                    coverage(circle_distance(x, y, d.sun_x, d.sun_y, d.sun_radius) * pixels));
            c = mix(c, d.far_mountain,
                    coverage(mountain_distance(x, y, d.far_x, d.far_y, d.far_slope) * pixels));
            c = mix(c, d.near_mountain,
                    coverage(mountain_distance(x, y, d.near_x, d.near_y, d.near_slope) * pixels));
            // A pixel centre exactly on the tile's outline has distance 0 and therefore alpha 0.5.
            float alpha = coverage(rounded_square_distance(x, y, inset, d.corner_radius) * pixels);
            image.argb[static_cast<std::size_t>(py) * size + px] = pack(c, alpha);
        }
    }
    return image;
}

}  // namespace

std::vector<platform::IconImage> app_icon_images() {
    std::vector<platform::IconImage> icons;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icons.push_back(draw_icon(size));
    return icons;
}
