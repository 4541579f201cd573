/*
 * Turns a placement into the matrix that draws the image, and snaps a placement whose bitmap lands
 * one to one onto whole pixels. Both use quarter_turns. The two tests at the end choose among
 * linear, high-quality and area-averaged drawing from how far the bitmap is shrunk.
 */
#include "render/placement.h"

#include <cmath>

namespace {

bool lands_one_to_one(const ImagePlacement& p, float bitmap_width, float bitmap_height) {
    // At the same size, a bitmap lands one to one only at a scale of exactly 1; a bitmap larger
    // than the logical size never does.
    if (bitmap_width == p.image_width && bitmap_height == p.image_height) return p.scale == 1.0f;
    if (bitmap_width > p.image_width || bitmap_height > p.image_height) return false;
    return std::fabs(p.image_width * p.scale - bitmap_width) <= 0.5f &&
           std::fabs(p.image_height * p.scale - bitmap_height) <= 0.5f;
}

float whole_pixel(float value) { return std::floor(value + 0.5f); }

}  // namespace

// The C++ remainder keeps the sign, so -1 % 4 is -1; adding 4 and taking the remainder again gives
// 3.
std::int32_t quarter_turns(std::int32_t rotation) { return (rotation % 4 + 4) % 4; }

platform::Matrix placement_matrix(const ImagePlacement& placement, float w, float h) {
    const std::int32_t q = quarter_turns(placement.rotation);
    // Exact cosine and sine of q quarter turns clockwise (y points down).
    constexpr float cosines[4] = {1.0f, 0.0f, -1.0f, 0.0f};
    constexpr float sines[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    const float c = cosines[q];
    const float n = sines[q];
    const float tw = q % 2 == 1 ? h : w;
    const float th = q % 2 == 1 ? w : h;
    const float s = placement.scale;
    // Turned centre, then moved so the turned box starts at the origin.
    const float cx = w * 0.5f;
    const float cy = h * 0.5f;
    // With q 1 and a 400 x 300 image, the centre (200, 150) turns to (-150, 200). The turned box's
    // centre is (150, 200), so tx is 300 and ty is 0.
    const float tx = tw * 0.5f - (cx * c - cy * n);
    const float ty = th * 0.5f - (cx * n + cy * c);
    return {c * s, n * s, -n * s, c * s, tx * s + placement.offset_x, ty * s + placement.offset_y};
}

ImagePlacement resolved_placement(const ImagePlacement& placement, float bitmap_width,
                                  float bitmap_height) {
    ImagePlacement p = placement;
    if (p.image_width <= 0.0f) p.image_width = bitmap_width;
    if (p.image_height <= 0.0f) p.image_height = bitmap_height;
    if (!lands_one_to_one(p, bitmap_width, bitmap_height)) return p;
    // Same centre, the bitmap's own size, rounded to the pixel grid.
    const bool turned = quarter_turns(p.rotation) % 2 == 1;
    const float shown_w = turned ? p.image_height : p.image_width;
    const float shown_h = turned ? p.image_width : p.image_height;
    const float bitmap_shown_w = turned ? bitmap_height : bitmap_width;
    const float bitmap_shown_h = turned ? bitmap_width : bitmap_height;
    // The centre stays put. A logical width of 4000 at scale 0.4801 shows 1920.4 wide, so a
    // 1920-pixel bitmap moves right by 0.2 before rounding.
    p.offset_x = whole_pixel(p.offset_x + (shown_w * p.scale - bitmap_shown_w) * 0.5f);
    p.offset_y = whole_pixel(p.offset_y + (shown_h * p.scale - bitmap_shown_h) * 0.5f);
    p.scale = 1.0f;
    p.image_width = bitmap_width;
    p.image_height = bitmap_height;
    return p;
}

bool wants_high_quality(float bitmap_width, float w, float scale) {
    return bitmap_width * 0.5f > w * scale;
}

bool wants_filtered_level(const ImagePlacement& placed, float bitmap_width) {
    const float shown = placed.image_width * placed.scale;
    // Width alone decides. A 4000-pixel bitmap shown at 2500 is filtered; at 1800 it takes
    // high-quality sampling instead.
    return !placed.zooming && shown + 0.5f < bitmap_width &&
           !wants_high_quality(bitmap_width, placed.image_width, placed.scale);
}
