/*
 * Pure size arithmetic for the still-image decoder. plan_decode checks the frame, swaps the sides
 * for orientations 5 to 8, fits the upright size into an optional box and checks the result
 * against a byte budget through check_output_size. preview_usable and embedded_thumbnail_size
 * decide whether a smaller stored image may stand in for the frame. Both require the aspect ratios
 * to agree within ASPECT_TOLERANCE.
 */
#include "decode/size_rules.h"

#include <algorithm>
#include <cmath>

#include "decode/status.h"

using platform::ImageSize;

ImageSize oriented(ImageSize size, std::int32_t orientation) {
    return orientation >= 5 ? ImageSize{size.height, size.width} : size;
}

std::int32_t check_output_size(ImageSize size, std::uint64_t limit, bool* over_budget) {
    if (size.width == 0 || size.height == 0 || size.width > MAX_IMAGE_SIDE ||
        size.height > MAX_IMAGE_SIDE)
        return STATUS_FILE_TOO_LARGE;
    // Sides are at most 2^14, so the product cannot overflow 64 bits.
    if (std::uint64_t{size.width} * size.height * 4 > limit) {
        *over_budget = true;
        return STATUS_FILE_TOO_LARGE;
    }
    return 0;
}

DecodePlan plan_decode(ImageSize frame, std::int32_t orientation, std::uint64_t byte_limit,
                       std::uint32_t box_width, std::uint32_t box_height) {
    DecodePlan plan;
    if (frame.width == 0 || frame.height == 0 || frame.width > MAX_IMAGE_SIDE ||
        frame.height > MAX_IMAGE_SIDE) {
        plan.hr = STATUS_FILE_TOO_LARGE;
        return plan;
    }
    plan.full = oriented(frame, orientation);
    plan.target = plan.full;
    // A zero box side means no box, and a picture that already fits is never enlarged.
    if (box_width != 0 && box_height != 0 &&
        (plan.full.width > box_width || plan.full.height > box_height)) {
        // The smaller ratio wins: full 4000x3000 in a 1920x1080 box gives s = min(0.36, 0.48) =
        // 0.36, so the target is 1440x1080.
        const double s = std::min(static_cast<double>(box_height) / plan.full.height,
                                  static_cast<double>(box_width) / plan.full.width);
        plan.target.width =
            std::max(1u, static_cast<std::uint32_t>(std::floor(s * plan.full.width + 0.5)));
        plan.target.height =
            std::max(1u, static_cast<std::uint32_t>(std::floor(plan.full.height * s + 0.5)));
        plan.scaled = true;
    }
    // Every orientation other than 1 halves the budget: 400,000,000 bytes become 200,000,000.
    plan.limit = orientation == 1 ? byte_limit : byte_limit >> 1;
    // The budget is checked against the scaled target, not the full size.
    plan.hr = check_output_size(plan.target, plan.limit, &plan.over_budget);
    return plan;
}

bool preview_usable(ImageSize preview, ImageSize scaler, ImageSize frame) {
    if (preview.width == 0 || preview.height == 0) return false;
    // Unsigned 32-bit products, as the rule is written.
    if (preview.width * PREVIEW_MIN_DENOMINATOR < scaler.width * PREVIEW_MIN_NUMERATOR ||
        preview.height * PREVIEW_MIN_DENOMINATOR < scaler.height * PREVIEW_MIN_NUMERATOR)
        return false;
    const double frame_aspect = static_cast<double>(frame.width) / frame.height;
    const double preview_aspect = static_cast<double>(preview.width) / preview.height;
    // The tolerance is 5% of the frame's aspect ratio. For a 4000x3000 frame it is 0.0667, so a
    // 160x120 preview passes.
    return std::abs(preview_aspect - frame_aspect) < frame.width * ASPECT_TOLERANCE / frame.height;
}

std::optional<ImageSize> embedded_thumbnail_size(ImageSize frame, ImageSize thumbnail,
                                                 std::int32_t orientation, std::uint32_t size) {
    if (thumbnail.width == 0 || thumbnail.height == 0 || frame.width == 0 || frame.height == 0)
        return std::nullopt;
    // The thumbnail's longer side must reach the requested size.
    if (std::max(thumbnail.width, thumbnail.height) < size) return std::nullopt;
    const double frame_aspect = static_cast<double>(frame.width) / frame.height;
    if (std::abs(frame_aspect - static_cast<double>(thumbnail.width) / thumbnail.height) >
        frame_aspect * ASPECT_TOLERANCE)
        return std::nullopt;
    const ImageSize upright = oriented(thumbnail, orientation);
    // The cap at 1.0 keeps a thumbnail from being enlarged. A 160x120 thumbnail with orientation 6
    // and size 100 stands upright as 120x160, so s is 0.625 and the output is 75x100.
    const double s = std::min({static_cast<double>(size) / upright.width,
                               static_cast<double>(size) / upright.height, 1.0});
    return ImageSize{
        std::max(1u, static_cast<std::uint32_t>(std::floor(s * upright.width + 0.5))),
        std::max(1u, static_cast<std::uint32_t>(std::floor(s * upright.height + 0.5)))};
}
