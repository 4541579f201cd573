#pragma once
// The size rules of the still-image decoder, as pure functions.

#include <cstdint>
#include <optional>

#include "platform/imaging.h"

// Largest width or height accepted, for the file's frame and for the output.
constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;
// A decoder preview must cover this share of the scaled size in each direction.
constexpr std::uint32_t PREVIEW_MIN_NUMERATOR = 3;
constexpr std::uint32_t PREVIEW_MIN_DENOMINATOR = 4;
// Aspect-ratio tolerance for previews and embedded thumbnails.
constexpr double ASPECT_TOLERANCE = 0.05;
// Divisors tried, in this order, for the codec-side reduction.
constexpr std::uint32_t REDUCTION_DIVISORS[] = {8, 4, 2};

struct DecodePlan {
    std::int32_t hr = 0;  // non-zero: refuse the file
    bool over_budget = false;
    platform::ImageSize full;    // after orientation
    platform::ImageSize target;  // after orientation
    bool scaled = false;
    std::uint64_t limit = 0;  // the effective byte limit
};

// Steps from the frame size to the output size, before any pixel is decoded.
DecodePlan plan_decode(platform::ImageSize frame, std::int32_t orientation,
                       std::uint64_t byte_limit, std::uint32_t box_width, std::uint32_t box_height);

// 0, or 0x800700DF for a side of 0 or above the limit, or for pixels above `limit` bytes
// (then *over_budget is set).
std::int32_t check_output_size(platform::ImageSize size, std::uint64_t limit, bool* over_budget);

// Whether a decoder preview may feed the scaler that makes `scaler` (file orientation).
bool preview_usable(platform::ImageSize preview, platform::ImageSize scaler,
                    platform::ImageSize frame);

// The output size (upright) of an embedded thumbnail for a request of `size`, or nothing
// when the thumbnail is too small or of another shape than the frame.
std::optional<platform::ImageSize> embedded_thumbnail_size(platform::ImageSize frame,
                                                           platform::ImageSize thumbnail,
                                                           std::int32_t orientation,
                                                           std::uint32_t size);

// Width and height swapped for orientations 5 to 8.
platform::ImageSize oriented(platform::ImageSize size, std::int32_t orientation);
