/*
 * Per-axis arithmetic of the view transform: the image size after rotation, the fit scale, where
 * the image's edge falls for a scale and pan, pan clamping, wheel zoom, and the pan that keeps a
 * zoom anchored at the pointer. Pan is measured from the centred position, so pan 0 centres the
 * image.
 */
#include "view/view_math.h"

#include <algorithm>
#include <cmath>

Extent displayed_extent(std::uint32_t width, std::uint32_t height, std::int32_t rotation) {
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    if (rotation % 2 != 0) return {h, w};
    return {w, h};
}

float fit_scale_for(Extent client, Extent image) {
    if (client.w <= 0.0f || client.h <= 0.0f || image.w <= 0.0f || image.h <= 0.0f) return 1.0f;
    // Client 800 x 600 and image 1600 x 900 give min(1, 0.667, 0.5) = 0.5.
    return std::min({1.0f, client.h / image.h, client.w / image.w});
}

float placement_offset(float client, float size, float scale, float pan) {
    return (client - size * scale) / 2.0f + pan;
}

float shown_offset(float client, float size, float scale, float pan) {
    const float offset = placement_offset(client, size, scale, pan);
    // Halves round up: an offset of 10.5 is drawn at 11.
    return scale == 1.0f ? std::floor(offset + 0.5f) : offset;
}

float clamp_pan_axis(float pan, float size, float scale, float client) {
    const float excess = size * scale - client;
    if (excess <= 0.0f) return 0.0f;
    // Half the excess each way keeps both image edges outside the client. For example, size 1000
    // at scale 1 in client 800 allows a pan of -100..100.
    return std::clamp(pan, -excess / 2.0f, excess / 2.0f);
}

float zoomed_scale(float s0, std::int32_t wheel_delta, float fit_scale) {
    // One notch of 120 multiplies by 1.25; a delta of -240 divides by 1.5625.
    float s1 = s0 * std::pow(ZOOM_STEP, static_cast<float>(wheel_delta) / WHEEL_NOTCH);
    const float lo = std::max(LOWEST_SCALE, fit_scale);
    const float hi = std::max(8.0f * fit_scale, 16.0f);
    if (s1 > hi) {
        s1 = hi;
    } else if (s1 < lo) {
        s1 = lo;
    }
    return s1;
}

float zoom_pan_axis(float pointer, float client, float size, float s0, float s1, float pan) {
    const float edge = placement_offset(client, size, s0, pan);
    // The pointed-at image point lies (pointer - edge) / s0 image units from the old edge. The new
    // edge keeps that point at the pointer after scaling by s1. Subtracting the centred offset
    // turns that edge back into a pan.
    return pointer - (pointer - edge) / s0 * s1 - (client - s1 * size) / 2.0f;
}

const char* view_mode_name(std::int32_t mode) {
    switch (mode) {
        case VIEW_FIT:
            return "Fit";
        case VIEW_ACTUAL:
            return "100";
        default:
            return "Custom";
    }
}
