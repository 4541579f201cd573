#pragma once
// Animated WebP files assembled with libwebpmux: each frame a lossless still with its own
// offset, duration, blending and disposal. Linux only.

#include <string>
#include <vector>

#include "support/image_fixtures.h"

struct WebpFrame {
    TestImage image;
    std::uint32_t left = 0;  // even, as WebP stores offsets in halves
    std::uint32_t top = 0;
    int duration_ms = 100;
    bool blend = true;                 // alpha-blend over the canvas; false: replace the rectangle
    bool dispose_to_background = false;  // clear the rectangle after the frame
};

std::string animated_webp_file(std::uint32_t width, std::uint32_t height,
                               const std::vector<WebpFrame>& frames);
