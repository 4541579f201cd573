// The still-image decoder: only as many pixels as the box needs, reduced by the codec where it
// can, upright, in premultiplied BGRA.

#include "decode/decode_image.h"

#include <algorithm>
#include <new>
#include <vector>

#include "decode/decode_animation.h"
#include "decode/fant_scaler.h"
#include "decode/orientation.h"
#include "decode/size_rules.h"
#include "decode/status.h"

using platform::ImageSize;

namespace {

std::int32_t allocate(std::vector<std::uint8_t>* buffer, ImageSize size) {
    try {
        buffer->resize(std::size_t{size.width} * size.height * 4);
    } catch (const std::bad_alloc&) {
        return STATUS_OUT_OF_MEMORY;
    }
    return 0;
}

std::int32_t decode_at(const platform::ImageDecoder& decoder, ImageSize size,
                       std::vector<std::uint8_t>* pixels) {
    if (const std::int32_t hr = allocate(pixels, size)) return hr;
    return platform::decode_frame(decoder, size, *pixels);
}

// The size to decode at so that the codec does most of the reduction towards the scaler's
// size; the frame size when the codec cannot reduce.
ImageSize reduce_by_source_transform(const platform::ImageDecoder& decoder, ImageSize frame,
                                     ImageSize scaler) {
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

// The codec's output before scaling: left uninitialised, the codec writes every byte.
struct Scratch {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

std::int32_t decode_scratch(const platform::ImageDecoder& decoder, ImageSize size,
                            Scratch* scratch) {
    scratch->size = std::size_t{size.width} * size.height * 4;
    scratch->bytes.reset(new (std::nothrow) std::uint8_t[scratch->size]);
    if (!scratch->bytes) return STATUS_OUT_OF_MEMORY;
    return platform::decode_frame(decoder, size, {scratch->bytes.get(), scratch->size});
}

// Pixels at the scaler's size: from the decoder preview when it is close enough, else from the
// codec's strongest reduction that still covers the size.
std::int32_t decode_scaled(const platform::ImageDecoder& decoder, ImageSize frame, ImageSize scaler,
                           std::vector<std::uint8_t>* out) {
    Scratch input;
    ImageSize input_size;
    std::int32_t hr = 1;
    const platform::ImageDecoderPtr preview = platform::open_preview(decoder);
    if (preview && preview_usable(platform::frame_size(*preview), scaler, frame)) {
        input_size = platform::frame_size(*preview);
        // A broken preview is no reason to fail: the main picture is still there.
        hr = input_size.width <= MAX_IMAGE_SIDE && input_size.height <= MAX_IMAGE_SIDE
                 ? decode_scratch(*preview, input_size, &input)
                 : 1;
    }
    if (hr != 0) {
        input_size = reduce_by_source_transform(decoder, frame, scaler);
        hr = decode_scratch(decoder, input_size, &input);
        // The reduction only saves work: a codec that fails at the reduced size gets the whole
        // frame to decode instead.
        if (hr != 0 && !(input_size == frame)) {
            input_size = frame;
            hr = decode_scratch(decoder, input_size, &input);
        }
        if (hr != 0) return hr;
    }
    if ((hr = allocate(out, scaler))) return hr;
    fant_scale(input.bytes.get(), input_size, out->data(), scaler);
    return 0;
}

}  // namespace

std::int32_t read_orientation(const platform::ImageDecoder& decoder) {
    const platform::OrientationTag tag = platform::orientation_tag(decoder);
    if (tag.type != platform::TAG_TYPE_SHORT || tag.value < 1 || tag.value > 8) return 1;
    return static_cast<std::int32_t>(tag.value);
}

std::shared_ptr<DecodedPixels> decode_image(platform::ImagingFactory* factory,
                                            const std::string& path, std::uint64_t byte_limit,
                                            std::uint32_t box_width, std::uint32_t box_height,
                                            std::int32_t* hr, bool* over_budget,
                                            ColourTarget target) {
    std::int32_t status = 0;
    bool budget = false;
    const auto finish = [&](std::shared_ptr<DecodedPixels> pixels) {
        if (hr) *hr = status;
        if (over_budget) *over_budget = budget;
        return pixels;
    };
    if (!factory) return finish(nullptr);

    const platform::ImageDecoderPtr decoder = platform::open_image(factory, path, &status);
    if (!decoder) return finish(nullptr);
    const std::uint32_t frames = platform::frame_count(*decoder);
    const bool boxed = box_width != 0 && box_height != 0;
    if (platform::container_kind(*decoder) == platform::ContainerKind::gif && frames > 1 &&
        (!boxed || box_width >= MIN_ANIMATION_BOX_WIDTH)) {
        // A failed animation falls through to the still first frame and leaves the status alone.
        if (auto animation =
                decode_animation(*decoder, frames, std::min(byte_limit, MAX_ANIMATION_BYTES)))
            return finish(std::move(animation));
    }
    const ImageSize frame = platform::frame_size(*decoder);
    const std::int32_t orientation = read_orientation(*decoder);
    const DecodePlan plan = plan_decode(frame, orientation, byte_limit, box_width, box_height);
    if (plan.hr != 0) {
        status = plan.hr;
        budget = plan.over_budget;
        return finish(nullptr);
    }

    std::vector<std::uint8_t> pixels;
    ImageSize size = oriented(plan.target, orientation);  // in file orientation until turned
    status = plan.scaled ? decode_scaled(*decoder, frame, size, &pixels)
                         : decode_at(*decoder, frame, &pixels);
    if (status != 0) return finish(nullptr);
    // At the reduced size: the conversion costs per pixel.
    convert_colours(platform::colour_profile(*decoder), target, path, pixels);
    if (orientation != 1) {
        std::vector<std::uint8_t> turned;
        try {
            flip_rotate(pixels, size, orientation_transform(orientation), &turned);
        } catch (const std::bad_alloc&) {
            status = STATUS_OUT_OF_MEMORY;
            return finish(nullptr);
        }
        pixels.swap(turned);
        size = oriented(size, orientation);
    }
    if ((status = check_output_size(size, plan.limit, &budget))) return finish(nullptr);

    std::shared_ptr<DecodedPixels> result;
    try {
        result = std::make_shared<DecodedPixels>();
    } catch (const std::bad_alloc&) {
        status = STATUS_OUT_OF_MEMORY;
        return finish(nullptr);
    }
    result->data = std::move(pixels);
    result->width = size.width;
    result->height = size.height;
    result->stride = size.width * 4;
    result->full_width = plan.full.width;
    result->full_height = plan.full.height;
    result->orientation = orientation;
    result->bytes = std::uint64_t{size.width} * size.height * 4;
    return finish(result);
}
