#pragma once
// Output scales as fractional-scale-v1 gives them: units of 1/120. The window's frames are made at
// the device size (logical size x scale) so that one image pixel lands on one screen pixel.

#include <cmath>
#include <cstdint>

namespace platform::wayland {

constexpr std::int32_t SCALE_UNIT = 120;

// The device length of a logical length, rounded half away from zero as the protocol asks for
// toplevel surfaces.
inline std::int32_t device_length(std::int32_t logical, std::int32_t scale) {
    const std::int64_t product = std::int64_t{logical} * scale;
    const std::int64_t half = SCALE_UNIT / 2;
    return static_cast<std::int32_t>(product >= 0 ? (product + half) / SCALE_UNIT
                                                  : -((-product + half) / SCALE_UNIT));
}

// The logical length whose device length comes closest to `device`.
inline std::int32_t logical_length(std::int32_t device, std::int32_t scale) {
    if (scale <= 0) return device;
    return static_cast<std::int32_t>(std::lround(static_cast<double>(device) * SCALE_UNIT / scale));
}

// The device pixel under a logical pointer position (wl_fixed_t, 1/256 of a logical pixel).
inline std::int32_t device_coordinate(std::int32_t fixed, std::int32_t scale) {
    return static_cast<std::int32_t>(
        std::floor(static_cast<double>(fixed) / 256.0 * scale / SCALE_UNIT));
}

// Dots per inch as Xft.dpi gives them on X11: 96 at scale 1.
inline unsigned dpi_of_scale(std::int32_t scale) {
    return static_cast<unsigned>((std::int64_t{96} * scale + SCALE_UNIT / 2) / SCALE_UNIT);
}

}  // namespace platform::wayland
