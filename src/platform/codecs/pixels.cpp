#include <algorithm>

#include "platform/codecs/codec.h"

namespace platform::codecs {

void premultiply_bgra(std::span<std::uint8_t> pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        // x * a / 255 rounded, without a division.
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned t = pixels[i + c] * a + 128;
            pixels[i + c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
        }
    }
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

bool fits(ImageSize size, std::size_t bytes) {
    return std::uint64_t{size.width} * size.height * 4 == bytes;
}

bool whole_frame_allowed(ImageSize size, std::uint64_t limit) {
    return std::uint64_t{size.width} * size.height * 4 <= limit;
}

std::int32_t give_rows(RowSink sink, const std::uint8_t* rows, std::uint32_t count) {
    return sink.take(sink.context, rows, count) ? 0 : IMAGING_CANCELLED;
}

std::int32_t give_frame(RowSink sink, const std::uint8_t* pixels, ImageSize size) {
    constexpr std::uint32_t BAND_ROWS = 64;
    const std::size_t stride = std::size_t{size.width} * 4;
    for (std::uint32_t y = 0; y < size.height; y += BAND_ROWS) {
        const std::uint32_t count = std::min(BAND_ROWS, size.height - y);
        if (const std::int32_t hr = give_rows(sink, pixels + y * stride, count)) return hr;
    }
    return 0;
}

bool still_wanted(RowSink sink) { return sink.take(sink.context, nullptr, 0); }

}  // namespace platform::codecs
