// Animated WebP plays as a GIF does: every frame composed on the canvas with its blending and
// disposal, delays under the same rules, the same byte limit, a still first frame otherwise.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "decode/decode_animation.h"
#include "decode/decode_image.h"
#include "support/animated_webp.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;

using Pixel = std::array<std::uint8_t, 4>;  // premultiplied BGRA as decoded
constexpr Pixel RED{0, 0, 255, 255}, GREEN{0, 255, 0, 255}, BLUE{255, 0, 0, 255}, CLEAR{0, 0, 0, 0};
constexpr Bgra red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, none{0, 0, 0, 0};

Pixel pixel(const DecodedPixels& p, std::size_t frame, std::uint32_t x, std::uint32_t y) {
    const std::vector<std::uint8_t>& pixels = frame == 0 ? p.data : p.frames.at(frame - 1);
    const std::uint8_t* at = &pixels[(std::size_t{y} * p.width + x) * 4];
    return {at[0], at[1], at[2], at[3]};
}

struct Decoded {
    TempFolder folder;
    std::shared_ptr<DecodedPixels> pixels;
    std::int32_t hr = -1;

    explicit Decoded(const std::string& webp, std::uint64_t limit = LIMIT, std::uint32_t box = 0) {
        auto factory = platform::create_imaging_factory();
        pixels = decode_image(factory.get(), folder.write("a.webp", webp), limit, box, box, &hr,
                              nullptr);
    }
};

TEST(AnimatedWebp, FramesComposedWithTheirBlendingAndDisposal) {
    TestImage half_green = solid_image(2, 2, {0, 255, 0, 128});
    TestImage blue_with_hole = solid_image(2, 2, blue);
    blue_with_hole.at(0, 0)[3] = 0;
    const std::string webp = animated_webp_file(
        4, 2,
        {{solid_image(4, 2, red), 0, 0, 100},
         // Blended over red, then cleared.
         {half_green, 2, 0, 500, true, true},
         // Not blended: its transparent pixel replaces the red under it.
         {blue_with_hole, 0, 0, 0, false},
         {solid_image(2, 2, green), 2, 0, 20}});
    ASSERT_FALSE(webp.empty());
    const Decoded d(webp);
    ASSERT_TRUE(d.pixels);
    const DecodedPixels& p = *d.pixels;
    EXPECT_EQ(p.width, 4u);
    EXPECT_EQ(p.height, 2u);
    ASSERT_EQ(p.frames.size(), 3u);
    EXPECT_EQ(p.bytes, 4u * 4 * 2 * 4);
    EXPECT_EQ(p.delays_ms, (std::vector<std::uint32_t>{100, 500, 100, 20}));
    struct Probe {
        std::size_t frame;
        std::uint32_t x, y;
        Pixel expected;
    };
    const Probe probes[] = {
        {0, 3, 1, RED},   {1, 0, 0, RED},   {1, 2, 1, {0, 128, 127, 255}},
        {2, 0, 0, CLEAR}, {2, 1, 1, BLUE},  {2, 2, 0, CLEAR},
        {2, 3, 1, CLEAR}, {3, 0, 0, CLEAR}, {3, 1, 0, BLUE},
        {3, 3, 1, GREEN},
    };
    for (const Probe& probe : probes) {
        const Pixel got = pixel(p, probe.frame, probe.x, probe.y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], probe.expected[c], 1)
                << "frame " << probe.frame << " at " << probe.x << "," << probe.y << " byte " << c;
    }
}

// The whole animation must fit the byte limit, else the first frame shows as a still; a box
// narrower than 160 gets the still too.
TEST(AnimatedWebp, LimitsAndBoxGiveTheStillFirstFrame) {
    const std::vector<WebpFrame> frames = {
        {solid_image(4, 2, red)}, {solid_image(4, 2, green)}, {solid_image(4, 2, blue)}};
    const std::string webp = animated_webp_file(4, 2, frames);
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::uint32_t box;
        std::size_t frames;  // 0: still
    };
    const Case cases[] = {
        {"fits exactly", 3 * 32, 0, 3},
        {"one byte short", 3 * 32 - 1, 0, 0},
        {"box 160", LIMIT, 160, 3},
        {"box 159", LIMIT, 159, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d(webp, c.limit, c.box);
        ASSERT_TRUE(d.pixels);
        EXPECT_EQ(d.hr, 0);
        if (c.frames == 0) {
            EXPECT_TRUE(d.pixels->frames.empty());
            EXPECT_EQ(pixel(*d.pixels, 0, 0, 0), RED);
        } else {
            EXPECT_EQ(d.pixels->frames.size() + 1, c.frames);
            EXPECT_EQ(pixel(*d.pixels, 2, 3, 1), BLUE);
        }
    }
}

}  // namespace
