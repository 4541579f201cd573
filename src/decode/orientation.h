#pragma once
// EXIF orientations as flip/rotate options (the values of WICBitmapTransformOptions), and the
// flip/rotate itself on BGRA pixels.

#include <cstdint>
#include <vector>

#include "platform/imaging.h"

constexpr std::uint32_t TRANSFORM_ROTATE_90 = 1;
constexpr std::uint32_t TRANSFORM_ROTATE_180 = 2;
constexpr std::uint32_t TRANSFORM_ROTATE_270 = 3;
constexpr std::uint32_t TRANSFORM_FLIP_HORIZONTAL = 8;
constexpr std::uint32_t TRANSFORM_FLIP_VERTICAL = 16;

// The options that make a picture stored with `orientation` upright; 0 for 1 and unknown values.
std::uint32_t orientation_transform(std::int32_t orientation);

// `src` (size.width x size.height BGRA) turned by `options` into `dst`, sized here; width and
// height swap for quarter turns. Options outside the eight orientations copy unchanged.
void flip_rotate(const std::vector<std::uint8_t>& src, platform::ImageSize size,
                 std::uint32_t options, std::vector<std::uint8_t>* dst);
