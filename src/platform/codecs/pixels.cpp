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

}  // namespace platform::codecs
