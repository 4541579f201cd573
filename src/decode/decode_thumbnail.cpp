// Thumbnails: the small picture the file carries when it is good enough, else a small decode.

#include <new>
#include <vector>

#include "decode/decode_image.h"
#include "decode/decode_rows.h"
#include "decode/orientation.h"
#include "decode/size_rules.h"

using platform::ImageSize;

namespace {

// Byte limit of the fallback decode.
constexpr std::uint64_t THUMBNAIL_BYTE_LIMIT = 0x400000;

}  // namespace

std::shared_ptr<DecodedPixels> decode_embedded_thumbnail(platform::ImagingFactory* factory,
                                                         const std::string& path,
                                                         std::uint32_t size,
                                                         const DecodeCancel* cancel) {
    if (!factory) return nullptr;
    const platform::ImageDecoderPtr decoder = platform::open_image(factory, path, nullptr);
    if (!decoder) return nullptr;
    const platform::ImageDecoderPtr thumbnail = platform::open_thumbnail(*decoder);
    if (!thumbnail) return nullptr;
    const ImageSize frame = platform::frame_size(*decoder);
    const ImageSize stored = platform::frame_size(*thumbnail);
    const std::int32_t orientation = read_orientation(*decoder);
    const std::optional<ImageSize> upright =
        embedded_thumbnail_size(frame, stored, orientation, size);
    // The stored thumbnail is decoded whole, so it must be a sane size itself.
    if (!upright || stored.width > MAX_IMAGE_SIDE || stored.height > MAX_IMAGE_SIDE) return nullptr;
    try {
        // Scaled as its rows arrive: a thumbnail that claims a huge size costs only the output.
        const ImageSize scaled = oriented(*upright, orientation);
        std::vector<std::uint8_t> pixels;
        if (decode_into_picture(*thumbnail, stored, scaled, MIN_WHOLE_FRAME_LIMIT, cancel,
                                &pixels) != 0)
            return nullptr;
        // The small picture is usually stored without a profile, in the colours of the main one.
        const platform::ColourProfile& own = platform::colour_profile(*thumbnail);
        convert_colours(own.kind != platform::ColourProfile::Kind::none
                            ? own
                            : platform::colour_profile(*decoder),
                        ColourTarget::display, path, pixels);
        if (orientation != 1) {
            std::vector<std::uint8_t> turned;
            flip_rotate(pixels, scaled, orientation_transform(orientation), &turned);
            pixels.swap(turned);
        }
        auto result = std::make_shared<DecodedPixels>();
        result->data = std::move(pixels);
        result->width = upright->width;
        result->height = upright->height;
        result->stride = upright->width * 4;
        const ImageSize full = oriented(frame, orientation);
        result->full_width = full.width;
        result->full_height = full.height;
        result->orientation = orientation;
        result->bytes = std::uint64_t{upright->width} * upright->height * 4;
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<DecodedPixels> decode_thumbnail(platform::ImagingFactory* factory,
                                                const std::string& path, std::uint32_t size,
                                                const DecodeCancel* cancel) {
    if (!factory || size == 0) return nullptr;
    if (auto pixels = decode_embedded_thumbnail(factory, path, size, cancel)) return pixels;
    if (decode_cancelled(cancel)) return nullptr;
    return decode_image(factory, path, THUMBNAIL_BYTE_LIMIT, size, size, nullptr, nullptr, cancel);
}
