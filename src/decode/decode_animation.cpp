// Composes the frames of an animation on a canvas of the logical screen and keeps a copy of the
// canvas after every frame, so that playback only picks a picture. GIF frames are rectangles
// composed here; WebP and JPEG XL frames come composed by their libraries.

#include "decode/decode_animation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "decode/size_rules.h"

namespace {

constexpr std::uint32_t DISPOSE_TO_BACKGROUND = 2;
constexpr std::uint32_t DISPOSE_TO_PREVIOUS = 3;

using Canvas = std::vector<std::uint8_t>;

// Delays up to 10 ms (GIF's 0 and 1 hundredths) are played as 100 ms, as browsers do.
std::uint32_t played_delay_ms(std::uint32_t stored) { return stored <= 10 ? 100 : stored; }

// Copies the opaque pixels of the frame onto the canvas; transparent ones leave it as it is,
// unless the frame is already composed.
void draw(const Canvas& frame_pixels, const platform::AnimationFrame& frame,
          platform::ImageSize canvas_size, Canvas* canvas) {
    for (std::uint32_t y = 0; y < frame.size.height && frame.top + y < canvas_size.height; ++y) {
        const std::uint8_t* src = frame_pixels.data() + std::size_t{y} * frame.size.width * 4;
        std::uint8_t* row = canvas->data() + (std::size_t{frame.top} + y) * canvas_size.width * 4;
        for (std::uint32_t x = 0; x < frame.size.width && frame.left + x < canvas_size.width; ++x) {
            if (src[x * 4 + 3] != 0 || frame.composed)
                std::memcpy(row + (std::size_t{frame.left} + x) * 4, src + x * 4, 4);
        }
    }
}

// Clears the part of the frame's rectangle that lies on the canvas.
void clear_rectangle(const platform::AnimationFrame& frame, platform::ImageSize canvas_size,
                     Canvas* canvas) {
    if (frame.left >= canvas_size.width) return;
    const std::size_t count = std::min(frame.size.width, canvas_size.width - frame.left);
    for (std::uint32_t y = frame.top; y < canvas_size.height && y - frame.top < frame.size.height;
         ++y)
        std::memset(canvas->data() + (std::size_t{y} * canvas_size.width + frame.left) * 4, 0,
                    count * 4);
}

std::shared_ptr<DecodedPixels> compose(const platform::ImageDecoder& decoder,
                                       std::uint32_t frame_count, std::uint64_t byte_limit,
                                       const DecodeCancel* cancel) {
    // The GIF codec reports the logical screen, or frame 0's size when the header says 0.
    const platform::ImageSize canvas_size = platform::frame_size(decoder);
    if (canvas_size.width == 0 || canvas_size.height == 0 || canvas_size.width > MAX_IMAGE_SIDE ||
        canvas_size.height > MAX_IMAGE_SIDE)
        return nullptr;
    const std::uint64_t frame_bytes = std::uint64_t{canvas_size.width} * canvas_size.height * 4;
    // The whole animation must fit: there is no partial animation for lack of budget.
    if (frame_count > byte_limit / frame_bytes) return nullptr;

    const platform::AnimationReaderPtr reader = platform::open_animation(decoder);
    if (!reader) return nullptr;
    auto result = std::make_shared<DecodedPixels>();
    Canvas canvas(frame_bytes, 0);
    Canvas saved;
    Canvas frame_pixels;
    for (std::uint32_t i = 0; i < frame_count; ++i) {
        if (decode_cancelled(cancel)) return nullptr;
        platform::AnimationFrame frame;
        if (platform::next_animation_frame(*reader, &frame) != 0) break;
        if (frame.size.width == 0 || frame.size.height == 0 ||
            frame.size.width > canvas_size.width || frame.size.height > canvas_size.height)
            break;
        frame_pixels.assign(std::size_t{frame.size.width} * frame.size.height * 4, 0);
        if (platform::decode_animation_frame(*reader, frame_pixels) != 0) break;

        if (frame.disposal == DISPOSE_TO_PREVIOUS) saved = canvas;
        draw(frame_pixels, frame, canvas_size, &canvas);
        if (i == 0)
            result->data = canvas;
        else
            result->frames.push_back(canvas);
        result->delays_ms.push_back(played_delay_ms(frame.delay_ms));

        if (frame.disposal == DISPOSE_TO_BACKGROUND)
            clear_rectangle(frame, canvas_size, &canvas);
        else if (frame.disposal == DISPOSE_TO_PREVIOUS && !saved.empty())
            canvas.swap(saved);
    }
    if (result->data.empty()) return nullptr;

    result->width = result->full_width = canvas_size.width;
    result->height = result->full_height = canvas_size.height;
    result->stride = canvas_size.width * 4;
    result->bytes = (result->frames.size() + 1) * frame_bytes;
    return result;
}

}  // namespace

std::shared_ptr<DecodedPixels> decode_animation(const platform::ImageDecoder& decoder,
                                                std::uint32_t frame_count,
                                                std::uint64_t byte_limit,
                                                const DecodeCancel* cancel) {
    try {
        return compose(decoder, frame_count, byte_limit, cancel);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
