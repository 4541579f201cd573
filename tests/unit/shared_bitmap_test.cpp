// Device bitmaps made over shared decoded pixels: drawn from the owner's bytes, which they keep
// alive exactly as long as the bitmap lives.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/canvas.h"

namespace {

constexpr platform::Color black{0.0f, 0.0f, 0.0f, 1.0f};

std::uint32_t pixel_at(platform::CanvasTarget& target, int x, int y) {
    const platform::CanvasPixels frame = platform::canvas_pixels(target);
    const std::uint8_t* p = frame.data + static_cast<std::size_t>(y) * frame.stride + x * 4;
    return static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

TEST(SharedBitmap, DrawsTheOwnersRowsAndKeepsThemUntilReleased) {
    struct Case {
        const char* name;
        std::uint32_t stride;  // bytes a row: 8 x 4, or with padding the bitmap must skip
        std::uint8_t alpha;    // 255 takes the opaque formats and the row copy
        float scale;           // 0.25 draws from a halved copy made from the shared bytes
    };
    const Case cases[] = {
        {"opaque 1:1", 32, 255, 1.0f},
        {"opaque padded rows", 40, 255, 1.0f},
        {"translucent 1:1", 32, 128, 1.0f},
        {"opaque quarter size", 32, 255, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 8 x 8 of one premultiplied grey; padding bytes are junk the bitmap must not show.
        auto owner = std::make_shared<std::vector<std::uint8_t>>(std::size_t{c.stride} * 8, 0x77);
        const std::uint8_t grey = c.alpha / 2;
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 8; ++x) {
                std::uint8_t* p = owner->data() + y * c.stride + x * 4;
                p[0] = p[1] = p[2] = grey;
                p[3] = c.alpha;
            }
        }
        const std::uint8_t* bytes = owner->data();
        platform::BitmapHandle bitmap =
            platform::create_device_bitmap(bytes, 8, 8, c.stride, owner);
        ASSERT_TRUE(bitmap);
        const std::weak_ptr<std::vector<std::uint8_t>> watch = owner;
        owner.reset();
        ASSERT_FALSE(watch.expired()) << "the bitmap keeps the pixels";

        auto target = platform::create_canvas_target(nullptr, 8, 8);
        ASSERT_TRUE(target);
        platform::begin_draw(*target);
        platform::clear(*target, black);
        const float side = 8.0f * c.scale;
        platform::draw_bitmap(*target, *bitmap, {0, 0, side, side}, 1.0f,
                              platform::Sampling::high_quality);
        const std::uint32_t expected = grey | grey << 8 | grey << 16 | 0xFFu << 24;
        EXPECT_EQ(pixel_at(*target, 0, 0), expected);
        EXPECT_EQ(pixel_at(*target, static_cast<int>(side) - 1, static_cast<int>(side) - 1),
                  expected);

        bitmap.reset();
        EXPECT_TRUE(watch.expired()) << "released with the bitmap";
    }
}

}  // namespace
