#pragma once
// The arithmetic of the view transform, in 32-bit floats as the view state keeps it.

#include <cstdint>

enum ViewMode : std::int32_t { VIEW_FIT = 0, VIEW_ACTUAL = 1, VIEW_CUSTOM = 2 };

struct Extent {
    float w = 0.0f;
    float h = 0.0f;
};

constexpr float WHEEL_NOTCH = 120.0f;
constexpr float ZOOM_STEP = 1.25f;
constexpr float LOWEST_SCALE = 0.01f;
constexpr float FIT_SNAP = 0.001f;

// The image size after `rotation` quarter turns (odd turns swap the sides).
Extent displayed_extent(std::uint32_t width, std::uint32_t height, std::int32_t rotation);

// min(1, client.h / image.h, client.w / image.w): never enlarges. 1 when any side is not positive.
float fit_scale_for(Extent client, Extent image);

// Left (or top) edge of the displayed image along one axis.
float placement_offset(float client, float size, float scale, float pan);
// The same edge as it is drawn and logged: at scale 1 on a whole pixel (a half goes right or
// down), so that the 1:1 copy is exact instead of blurred by half a pixel.
float shown_offset(float client, float size, float scale, float pan);

// 0 where the scaled image fits the client; otherwise the pan that keeps the client covered.
float clamp_pan_axis(float pan, float size, float scale, float client);

// s0 * 1.25^(delta / 120), held within [max(0.01, fit), max(8 * fit, 16)].
float zoomed_scale(float s0, std::int32_t wheel_delta, float fit_scale);

// The pan after a zoom from s0 to s1 that keeps the image point under `pointer` in place.
float zoom_pan_axis(float pointer, float client, float size, float s0, float s1, float pan);

// "Fit", "100" or "Custom", as the view log line names the modes.
const char* view_mode_name(std::int32_t mode);
