/*
 * Builds the clipboard block for a decoded image: a 40-byte little-endian header, then the pixel
 * rows in bottom-up order with premultiplied colour turned back into straight alpha. The helpers
 * write integers byte by byte, so the layout does not depend on the host's byte order or
 * alignment.
 */
#include "view/clipboard_dib.h"

#include <algorithm>
#include <new>

namespace {

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The caller must not pass alpha 0. The result rounds down and is clamped, since a colour above
// its alpha would pass 255. For example, colour 64 at alpha 128 gives 64 * 255 / 128 = 127.
std::uint8_t unpremultiply(std::uint8_t colour, std::uint8_t alpha) {
    return static_cast<std::uint8_t>(std::min(255u, colour * 255u / alpha));
}

}  // namespace

std::vector<std::uint8_t> make_clipboard_dib(const DecodedPixels& pixels) {
    const std::size_t row_bytes = std::size_t{pixels.width} * 4;
    const std::size_t image_bytes = row_bytes * pixels.height;
    std::vector<std::uint8_t> block;
    try {
        // When the allocation fails, the caller gets an empty vector instead of an exception.
        block.resize(CLIPBOARD_DIB_HEADER_SIZE + image_bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
    std::uint8_t* header = block.data();
    put_u32(header + 0, CLIPBOARD_DIB_HEADER_SIZE);
    put_u32(header + 4, pixels.width);
    put_u32(header + 8, pixels.height);  // positive: bottom-up
    put_u16(header + 12, 1);
    put_u16(header + 14, 32);
    put_u32(header + 16, 0);  // BI_RGB
    put_u32(header + 20, static_cast<std::uint32_t>(image_bytes));
    // The remaining fields (resolution, palette counts) stay zero.

    std::uint8_t* out = block.data() + CLIPBOARD_DIB_HEADER_SIZE;
    for (std::uint32_t i = 0; i < pixels.height; ++i) {
        const std::uint8_t* in =
            pixels.data.data() + std::size_t{pixels.height - 1 - i} * pixels.stride;
        for (std::size_t x = 0; x < row_bytes; x += 4, out += 4) {
            const std::uint8_t alpha = in[x + 3];
            for (int c = 0; c < 3; ++c)
                out[c] = (alpha == 0 || alpha == 255) ? in[x + c] : unpremultiply(in[x + c], alpha);
            out[3] = alpha;
        }
    }
    return block;
}
