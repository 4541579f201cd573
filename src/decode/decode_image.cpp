// The still-image decoder: only as many pixels as the box needs, reduced by the codec where it
// can, upright, in premultiplied BGRA.

#include "decode/decode_image.h"

#include <algorithm>
#include <new>
#include <vector>

#include "decode/decode_animation.h"
#include "decode/decode_rows.h"
#include "decode/orientation.h"
#include "decode/size_rules.h"
#include "decode/status.h"

using platform::ImageSize;

namespace {

// Pixels at the scaler's size: from the decoder preview when it is close enough, else from the
// codec's strongest reduction that still covers the size. Rows are scaled as they arrive.
std::int32_t decode_scaled(const platform::ImageDecoder& decoder, ImageSize frame, ImageSize scaler,
                           std::uint64_t whole_frame_limit, const DecodeCancel* cancel,
                           std::vector<std::uint8_t>* out, std::int32_t* damage) {
    const platform::ImageDecoderPtr preview = platform::open_preview(decoder);
    if (preview && preview_usable(platform::frame_size(*preview), scaler, frame)) {
        const ImageSize input = platform::frame_size(*preview);
        // A broken preview is no reason to fail: the main picture is still there.
        if (input.width <= MAX_IMAGE_SIDE && input.height <= MAX_IMAGE_SIDE) {
            const std::int32_t hr =
                decode_into_picture(*preview, input, scaler, whole_frame_limit, cancel, out);
            if (hr == 0 || hr == platform::IMAGING_CANCELLED) return hr;
        }
    }
    const ImageSize input = reduce_by_source_transform(decoder, frame, scaler);
    std::int32_t hr =
        decode_into_picture(decoder, input, scaler, whole_frame_limit, cancel, out, damage);
    // The reduction only saves work: a codec that fails at the reduced size gets the whole
    // frame to decode instead.
    if (hr != 0 && hr != platform::IMAGING_CANCELLED && !(input == frame))
        hr = decode_into_picture(decoder, frame, scaler, whole_frame_limit, cancel, out, damage);
    return hr;
}

std::shared_ptr<DecodedPixels> decode_still(const platform::ImageDecoder& decoder,
                                            std::uint64_t byte_limit, std::uint32_t box_width,
                                            std::uint32_t box_height, const DecodeCancel* cancel,
                                            ColourTarget target, const std::string& path,
                                            std::int32_t* status, bool* budget) {
    const ImageSize frame = platform::frame_size(decoder);
    const std::int32_t orientation = read_orientation(decoder);
    const DecodePlan plan = plan_decode(frame, orientation, byte_limit, box_width, box_height);
    if (plan.hr != 0) {
        *status = plan.hr;
        *budget = plan.over_budget;
        return nullptr;
    }

    std::vector<std::uint8_t> pixels;
    ImageSize size = oriented(plan.target, orientation);  // in file orientation until turned
    const std::uint64_t whole_frame_limit = std::max(plan.limit, MIN_WHOLE_FRAME_LIMIT);
    std::int32_t damage = 0;
    *status = plan.scaled
                  ? decode_scaled(decoder, frame, size, whole_frame_limit, cancel, &pixels, &damage)
                  : decode_into_picture(decoder, frame, frame, whole_frame_limit, cancel, &pixels,
                                        &damage);
    // A frame that only decodes whole and would not fit the limit is refused like any other.
    if (*status == platform::IMAGING_FILE_TOO_LARGE) *budget = true;
    if (*status != 0) return nullptr;
    // At the reduced size: the conversion costs per pixel.
    convert_colours(platform::colour_profile(decoder), target, path, pixels);
    if (orientation != 1) {
        std::vector<std::uint8_t> turned;
        flip_rotate(pixels, size, orientation_transform(orientation), &turned);
        pixels.swap(turned);
        size = oriented(size, orientation);
    }
    if ((*status = check_output_size(size, plan.limit, budget))) return nullptr;

    auto result = std::make_shared<DecodedPixels>();
    result->data = std::move(pixels);
    result->width = size.width;
    result->height = size.height;
    result->stride = size.width * 4;
    result->full_width = plan.full.width;
    result->full_height = plan.full.height;
    result->orientation = orientation;
    result->bytes = std::uint64_t{size.width} * size.height * 4;
    result->damage = damage;
    return result;
}

}  // namespace

ImageSize reduce_by_source_transform(const platform::ImageDecoder& decoder, ImageSize frame,
                                     ImageSize scaler) {
    if (platform::reduces_to_any_size(decoder) && scaler.width <= frame.width &&
        scaler.height <= frame.height)
        return scaler;
    for (const std::uint32_t g : REDUCTION_DIVISORS) {
        const ImageSize wanted{(frame.width + g - 1) / g, (frame.height + g - 1) / g};
        if (wanted.width < scaler.width || wanted.height < scaler.height) continue;
        const ImageSize closest = platform::closest_reduced_size(decoder, wanted);
        if (closest.width >= scaler.width && closest.height >= scaler.height &&
            closest.width < frame.width)
            return closest;
    }
    return frame;
}

std::int32_t read_orientation(const platform::ImageDecoder& decoder) {
    const platform::OrientationTag tag = platform::orientation_tag(decoder);
    if (tag.type != platform::TAG_TYPE_SHORT || tag.value < 1 || tag.value > 8) return 1;
    return static_cast<std::int32_t>(tag.value);
}

std::shared_ptr<DecodedPixels> decode_image(platform::ImagingFactory* factory,
                                            const std::string& path, std::uint64_t byte_limit,
                                            std::uint32_t box_width, std::uint32_t box_height,
                                            std::int32_t* hr, bool* over_budget,
                                            const DecodeCancel* cancel, ColourTarget target) {
    std::int32_t status = 0;
    bool budget = false;
    std::shared_ptr<DecodedPixels> result;
    // Whatever cannot be allocated fails this file only.
    try {
        if (factory) {
            const platform::ImageDecoderPtr decoder =
                platform::open_image(factory, path, &status);
            if (decoder) {
                const std::uint32_t frames = platform::frame_count(*decoder);
                const bool boxed = box_width != 0 && box_height != 0;
                // A failed animation falls through to the still first frame and leaves the
                // status alone.
                const platform::ContainerKind kind = platform::container_kind(*decoder);
                const bool animated = (kind == platform::ContainerKind::gif ||
                                       kind == platform::ContainerKind::webp ||
                                       kind == platform::ContainerKind::jxl) &&
                                      frames > 1 && (!boxed || box_width >= MIN_ANIMATION_BOX_WIDTH);
                if (animated)
                    result = decode_animation(*decoder, frames,
                                              std::min(byte_limit, MAX_ANIMATION_BYTES), cancel);
                if (!result && !decode_cancelled(cancel)) {
                    result = decode_still(*decoder, byte_limit, box_width, box_height, cancel,
                                          target, path, &status, &budget);
                    if (result) result->still_of_animation = animated;
                }
                if (!result && status == 0) status = platform::IMAGING_CANCELLED;
            }
        }
    } catch (const std::bad_alloc&) {
        result = nullptr;
        status = STATUS_OUT_OF_MEMORY;
        budget = false;
    }
    if (hr) *hr = status;
    if (over_budget) *over_budget = budget;
    return result;
}
