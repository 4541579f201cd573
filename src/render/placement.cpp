#include "render/placement.h"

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
    const float tx = tw * 0.5f - (cx * c - cy * n);
    const float ty = th * 0.5f - (cx * n + cy * c);
    return {c * s, n * s, -n * s, c * s, tx * s + placement.offset_x, ty * s + placement.offset_y};
}

bool wants_high_quality(float bitmap_width, float w, float scale) {
    return bitmap_width * 0.5f > w * scale;
}
