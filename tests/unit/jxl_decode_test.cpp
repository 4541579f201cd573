// JPEG XL files made by Debian's cjxl decode as its djxl decodes them: plain, lossy,
// orientation-tagged (turned once), with an ICC profile (converted), and animated (every frame
// composed, with its duration).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/decode_image.h"
#include "platform/imaging.h"
#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#include "support/jxl_tools.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;

struct JxlDecode : ::testing::Test {
    TempFolder folder;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();

    void SetUp() override {
        if (std::system("cjxl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cjxl";
    }

    std::shared_ptr<DecodedPixels> decode(const std::string& name, const std::string& bytes,
                                          std::uint32_t box = 0) {
        std::int32_t hr = 0;
        auto pixels =
            decode_image(factory.get(), folder.write(name, bytes), LIMIT, box, box, &hr, nullptr);
        EXPECT_TRUE(pixels) << name << std::hex << " hr=0x" << hr;
        return pixels;
    }
};

// Every byte of `frame` within `tolerance` of `want`; the sizes equal.
void expect_near(const DecodedPixels& got, const std::vector<std::uint8_t>& frame,
                 const DecodedPixels& want, const std::vector<std::uint8_t>& want_frame,
                 int tolerance) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(frame.size(), want_frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_NEAR(frame[i], want_frame[i], tolerance)
            << "pixel " << i / 4 % got.width << "," << i / 4 / got.width << " byte " << i % 4;
}

TEST_F(JxlDecode, StillsMatchTheReferenceDecoder) {
    // Six by four with distinct rows and columns, so that a turn or a mirror shows.
    TestImage picture = gradient_image(6, 4);
    picture.at(0, 0)[2] = 255;
    TestImage translucent = gradient_image(16, 12);
    for (std::uint32_t x = 0; x < 16; ++x) translucent.at(x, 5)[3] = static_cast<std::uint8_t>(x * 16);
    const std::string p3 = icc_profile(TestSpace::display_p3);
    struct Case {
        const char* name;
        std::string png;
        const char* options;
        int tolerance;
        std::uint32_t width;  // after orientation
    };
    const std::vector<Case> cases = {
        {"lossless", png_file(picture), "-d 0", 0, 6},
        {"lossless with alpha", png_file(translucent), "-d 0", 0, 16},
        {"lossy", png_file(gradient_image(64, 48)), "-d 1", 2, 64},
        {"orientation 6 in the header, turned once",
         png_file(picture, {.kind = PngKind::rgba8, .interlaced = false, .exif = exif_block(3, 6)}),
         "-d 0", 0, 4},
        {"orientation 3", png_file(picture, {.kind = PngKind::rgba8, .interlaced = false, .exif = exif_block(3, 3)}),
         "-d 0", 0, 6},
        {"Display P3 profile", with_png_chunk(png_file(gradient_image(16, 12)), "iCCP", iccp_chunk_data(p3)),
         "-d 0", 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jxl = cjxl(c.png, "in.png", c.options);
        ASSERT_FALSE(jxl.empty());
        const std::string reference = djxl_png(jxl);
        ASSERT_FALSE(reference.empty());
        const auto got = decode("a.jxl", jxl);
        const auto want = decode("want.png", reference);
        ASSERT_TRUE(got && want);
        EXPECT_EQ(got->width, c.width);
        expect_near(*got, got->data, *want, want->data, c.tolerance);
    }
}

// The profile reaches the colour path: the pixels as stored in the file differ from what is shown.
TEST_F(JxlDecode, AProfileConvertsTheColours) {
    const TestImage picture = solid_image(8, 8, bgra_of(0x40A040));
    const std::string png = with_png_chunk(png_file(picture), "iCCP",
                                           iccp_chunk_data(icc_profile(TestSpace::adobe_rgb)));
    const auto got = decode("a.jxl", cjxl(png, "in.png", "-d 0"));
    ASSERT_TRUE(got);
    const Bgra want = lcms_convert(TestSpace::adobe_rgb, TestSpace::srgb, bgra_of(0x40A040));
    EXPECT_NEAR(got->data[0], want.b, 2);
    EXPECT_NEAR(got->data[1], want.g, 2);
    EXPECT_NEAR(got->data[2], want.r, 2);
    EXPECT_GT(std::abs(got->data[2] - 0x40), 8);
}

// The file is found by its content, whatever its name says.
TEST_F(JxlDecode, NamedAsAnotherFormat) {
    const std::string jxl = cjxl(png_file(quadrant_image(8, 8)), "in.png", "-d 0");
    for (const char* name : {"a.jpg", "b.png", "c"}) {
        const auto got = decode(name, jxl);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->width, 8u);
    }
}

// An animated GIF made into JPEG XL plays as the GIF does: the same composed frames (lossless)
// and the same delays. (cjxl takes only GIFs whose partial frames are kept, disposal 1.) A box narrower than an animation's gets the still first frame.
TEST_F(JxlDecode, AnimationFramesAndDurations) {
    const Bgra red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, none{0, 0, 0, 0};
    TestImage dot = solid_image(2, 2, blue);
    dot.at(0, 0)[3] = 0;
    const std::string gif = animated_gif_file(
        6, 4,
        {{solid_image(6, 4, red), 0, 0, 10, 1},
         {solid_image(3, 2, green), 1, 1, 50, 1},
         {dot, 4, 2, 2, 1},
         {solid_image(1, 1, none), 0, 0, 7, 1}});
    const std::string jxl = cjxl(gif, "in.gif", "-d 0");
    ASSERT_FALSE(jxl.empty());
    const auto got = decode("a.jxl", jxl);
    const auto want = decode("want.gif", gif);
    ASSERT_TRUE(got && want);
    ASSERT_EQ(want->frames.size(), 3u);
    ASSERT_EQ(got->frames.size(), want->frames.size());
    EXPECT_EQ(got->delays_ms, (std::vector<std::uint32_t>{100, 500, 20, 70}));
    expect_near(*got, got->data, *want, want->data, 0);
    for (std::size_t i = 0; i < want->frames.size(); ++i) {
        SCOPED_TRACE(i + 1);
        expect_near(*got, got->frames[i], *want, want->frames[i], 0);
    }
    const auto still = decode("b.jxl", jxl, 100);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->frames.empty());
    EXPECT_EQ(still->width, 6u);
}

// A stop is heard inside libjxl's work on a frame, before any row is made: a small file that
// expands to a large picture is not decoded to its end for nothing.
TEST_F(JxlDecode, AStopIsHeardBeforeTheFrameIsDone) {
    const std::string path =
        folder.write("a.jxl", cjxl(png_file(gradient_image(300, 200)), "in.png", "-d 1"));
    std::int32_t hr = 0;
    const platform::ImageDecoderPtr decoder = platform::open_image(factory.get(), path, &hr);
    ASSERT_TRUE(decoder) << std::hex << hr;
    struct Asked {
        int times = 0;
        std::uint32_t rows = 0;
    } asked;
    // Yes to the first question (before the file is handed over), no from then on.
    const platform::RowSink sink{
        [](void* context, const std::uint8_t*, std::uint32_t count) {
            auto& a = *static_cast<Asked*>(context);
            a.rows += count;
            return ++a.times == 1;
        },
        &asked};
    EXPECT_EQ(platform::decode_frame_rows(*decoder, platform::frame_size(*decoder), sink, LIMIT),
              platform::IMAGING_CANCELLED);
    EXPECT_EQ(asked.rows, 0u);
}

}  // namespace
