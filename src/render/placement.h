#pragma once
// Where and how the image lands on the screen.

#include <cstdint>

#include "platform/canvas.h"

struct ImagePlacement {
    float scale = 0.0f;        // screen pixels per image pixel
    float offset_x = 0.0f;     // client x of the left edge of the turned and scaled image
    float offset_y = 0.0f;     // client y of its top edge
    float image_width = 0.0f;  // logical size; 0 or less means the bitmap's own size
    float image_height = 0.0f;
    std::int32_t rotation = 0;  // quarter turns clockwise, any value
    // A wheel zoom or a turn is under way: quick sampling will do until it settles.
    bool zooming = false;
};

// The rotation reduced to 0..3 (-1 gives 3, 5 gives 1).
std::int32_t quarter_turns(std::int32_t rotation);

// Takes an image point (0..w, 0..h) to the client area: turned about the image centre, the
// turned box moved to the origin, scaled, then offset.
platform::Matrix placement_matrix(const ImagePlacement& placement, float w, float h);

// The placement with the logical size filled in (0 or less means the bitmap's own size), and,
// when the bitmap's pixels land one to one on the screen, redrawn at exactly the bitmap's size
// with its top-left corner on a whole pixel. One to one: a full-size bitmap at scale 1, or a
// reduced (screen-sized) decode whose scaled logical size is within half a pixel of the bitmap,
// which float rounding of the fit scale would otherwise resample by a hair and blur.
ImagePlacement resolved_placement(const ImagePlacement& placement, float bitmap_width,
                                  float bitmap_height);

// High-quality sampling only when the bitmap's pixels land at less than half their size.
bool wants_high_quality(float bitmap_width, float w, float scale);

// A settled frame draws a bitmap shown between half and full size from its area average.
bool wants_filtered_level(const ImagePlacement& placed, float bitmap_width);
