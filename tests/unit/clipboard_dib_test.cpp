// The CF_DIB block: header fields, bottom-up rows, straight alpha.

#include "view/clipboard_dib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

DecodedPixels pixels_of(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra) {
    DecodedPixels p;
    p.width = width;
    p.height = height;
    p.stride = width * 4;
    p.data = std::move(bgra);
    return p;
}

std::uint32_t field(const std::vector<std::uint8_t>& block, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint32_t{block[offset + i]} << (8 * i);
    return value;
}

TEST(ClipboardDib, HeaderOfA3x2ImageThenItsRowsBottomUp) {
    // Pixel i is grey level i, opaque. Written in place: GCC 12 at -O3 takes repeated inserts
    // for an overflow (-Wstringop-overflow).
    std::vector<std::uint8_t> bgra(6 * 4, 255);
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t c = 0; c < 3; ++c) bgra[i * 4 + c] = static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> block = make_clipboard_dib(pixels_of(3, 2, bgra));

    ASSERT_EQ(block.size(), 40u + 24u);
    struct Field {
        std::size_t offset;
        int size;
        std::uint32_t value;
    };
    const Field fields[] = {{0, 4, 40},  {4, 4, 3},  {8, 4, 2},   {12, 2, 1},
                            {14, 2, 32}, {16, 4, 0}, {20, 4, 24}, {24, 4, 0},
                            {28, 4, 0},  {32, 4, 0}, {36, 4, 0}};
    for (const Field& f : fields) EXPECT_EQ(field(block, f.offset, f.size), f.value) << f.offset;
    // Stored row 0 is image row 1 (pixels 3..5), stored row 1 is image row 0.
    for (std::uint8_t stored = 0; stored < 6; ++stored) {
        const std::uint8_t source = stored < 3 ? stored + 3 : stored - 3;
        EXPECT_EQ(block[40 + stored * 4], source) << int{stored};
    }
}

TEST(ClipboardDib, ColourIsUnpremultiplied) {
    struct Case {
        std::uint8_t in[4];
        std::uint8_t out[4];
    };
    const Case cases[] = {
        {{64, 64, 64, 128}, {127, 127, 127, 128}},
        {{10, 20, 30, 0}, {10, 20, 30, 0}},        // fully transparent keeps its bytes
        {{10, 20, 30, 255}, {10, 20, 30, 255}},    // opaque is copied
        {{1, 2, 3, 1}, {255, 255, 255, 1}},        // limited to 255
        {{200, 0, 100, 100}, {255, 0, 255, 100}},  // colour above alpha
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> block =
            make_clipboard_dib(pixels_of(1, 1, {c.in[0], c.in[1], c.in[2], c.in[3]}));
        ASSERT_EQ(block.size(), 44u);
        EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 40, block.end()),
                  std::vector<std::uint8_t>(c.out, c.out + 4))
            << int{c.in[0]} << "," << int{c.in[3]};
    }
}

}  // namespace
