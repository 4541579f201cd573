// WIC through the imaging seam and the portable decoder: every listed format made by WIC's own
// encoders decodes to its pixels, EXIF orientation comes upright, broken files give a status.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "decode/decode_image.h"
#include "decode/decoded.h"
#include "platform/imaging.h"
#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

struct Quadrants {
    std::uint32_t top_left, top_right, bottom_left, bottom_right;
};

// 0xRRGGBB of a decoded pixel.
std::uint32_t rgb_at(const DecodedPixels& pixels, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &pixels.data[std::size_t{y} * pixels.stride + x * 4];
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        if (d < -24 || d > 24) return false;
    }
    return true;
}

void expect_quadrants(const DecodedPixels& pixels, Quadrants q) {
    const std::uint32_t w = pixels.width, h = pixels.height;
    EXPECT_TRUE(near(rgb_at(pixels, w / 4, h / 4), q.top_left)) << std::hex << rgb_at(pixels, w / 4, h / 4);
    EXPECT_TRUE(near(rgb_at(pixels, 3 * w / 4, h / 4), q.top_right));
    EXPECT_TRUE(near(rgb_at(pixels, w / 4, 3 * h / 4), q.bottom_left));
    EXPECT_TRUE(near(rgb_at(pixels, 3 * w / 4, 3 * h / 4), q.bottom_right));
}

constexpr Quadrants upright{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

struct Format {
    const char* name;
    std::string (*make)(const TestImage&);
};

const Format formats[] = {
    {"a.jpg", [](const TestImage& i) { return jpeg_file(i); }},
    {"a.png", [](const TestImage& i) { return png_file(i); }},
    {"a.gif", [](const TestImage& i) { return gif_file({i}); }},
    {"a.bmp", [](const TestImage& i) { return bmp_file(i); }},
    {"a.tif", [](const TestImage& i) { return tiff_file({i}); }},
};

struct WicImaging : testing::Test {
    TempFolder folder;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
};

TEST_F(WicImaging, EveryFormatDecodesToItsPixelsWithinTheBox) {
    ASSERT_TRUE(factory);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const std::string path = folder.write(format.name, format.make(quadrant_image(64, 48)));
        std::int32_t hr = -1;
        bool over_budget = true;
        auto full = decode_image(factory.get(), path, 1u << 29, 0, 0, &hr, &over_budget);
        ASSERT_TRUE(full) << std::hex << hr;
        EXPECT_EQ(hr, 0);
        EXPECT_FALSE(over_budget);
        EXPECT_EQ(full->width, 64u);
        EXPECT_EQ(full->height, 48u);
        expect_quadrants(*full, upright);
        // A box half the size: the portable scaler reduces, whatever the codec offers.
        auto boxed = decode_image(factory.get(), path, 1u << 29, 32, 32, &hr, nullptr);
        ASSERT_TRUE(boxed);
        EXPECT_EQ(boxed->width, 32u);
        EXPECT_EQ(boxed->height, 24u);
        EXPECT_EQ(boxed->full_width, 64u);
        expect_quadrants(*boxed, upright);
    }
}

TEST_F(WicImaging, OrientationSixComesUprightInEveryFormatThatCarriesIt) {
    // WIC's System.Photo.Orientation first; where the frame has no metadata reader (Wine's JPEG
    // and PNG) the portable readers must find the tag. WebP and HEIF: Wine has no codec for them
    // (and Windows' HEIF codec turns its pictures by irot and imir itself).
    const TestImage image = quadrant_image(64, 48);
    JpegOptions options;
    options.exif = exif_block(3, 6);
    for (const auto& [name, bytes] :
         {std::pair<const char*, std::string>{"turned.jpg", jpeg_file(image, options)},
          {"turned.png", with_png_chunk(png_file(image), "eXIf", exif_block(3, 6))},
          {"turned.tif", tiff_file({image}, 6)}}) {
        SCOPED_TRACE(name);
        std::int32_t hr = -1;
        auto pixels = decode_image(factory.get(), folder.write(name, bytes), 1u << 29, 0, 0, &hr,
                                   nullptr);
        ASSERT_TRUE(pixels) << std::hex << hr;
        EXPECT_EQ(pixels->orientation, 6);
        EXPECT_EQ(pixels->width, 48u);
        EXPECT_EQ(pixels->height, 64u);
        // A quarter turn clockwise: the stored bottom-left corner is now top left.
        expect_quadrants(*pixels, {0x0000FF, 0xFF0000, 0xFFFFFF, 0x00FF00});
    }
}

TEST_F(WicImaging, BrokenAndMissingFilesGiveAStatus) {
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        std::string bytes = format.make(quadrant_image(64, 48));
        const std::string path = folder.write(format.name, bytes.substr(0, 24));
        std::int32_t hr = 0;
        EXPECT_FALSE(decode_image(factory.get(), path, 1u << 29, 0, 0, &hr, nullptr));
        EXPECT_NE(hr, 0);
    }
    std::int32_t hr = 0;
    EXPECT_FALSE(decode_image(factory.get(), folder.file("missing.png"), 1u << 29, 0, 0, &hr, nullptr));
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80070002u);
    const std::string text = folder.write("text.png", "not a picture at all, only words");
    EXPECT_FALSE(decode_image(factory.get(), text, 1u << 29, 0, 0, &hr, nullptr));
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x88982F50u);
}

TEST_F(WicImaging, NonAsciiPathOpens) {
    const std::string path =
        folder.write("\xE5\x9B\xBE\xE7\x89\x87 \xC3\xA9t\xC3\xA9.png", png_file(quadrant_image(8, 8)));
    std::int32_t hr = -1;
    EXPECT_TRUE(decode_image(factory.get(), path, 1u << 29, 0, 0, &hr, nullptr)) << std::hex << hr;
}

}  // namespace
