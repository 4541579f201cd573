#include "decode/decode_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "decode/fant_scaler.h"
#include "decode/status.h"
#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;

struct Colour {
    int b, g, r;
};
constexpr Colour RED{0, 0, 255}, GREEN{0, 255, 0}, BLUE{255, 0, 0}, WHITE{255, 255, 255};

void expect_colour(const DecodedPixels& p, std::uint32_t x, std::uint32_t y, Colour c,
                   int tolerance = 24) {
    const std::uint8_t* px = &p.data[(std::size_t{y} * p.width + x) * 4];
    EXPECT_NEAR(px[0], c.b, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(px[1], c.g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(px[2], c.r, tolerance) << "at " << x << "," << y;
}

// Upright quadrants: red top left, green top right, blue bottom left, white bottom right.
void expect_upright_quadrants(const DecodedPixels& p) {
    const std::uint32_t qx = p.width / 4, qy = p.height / 4;
    expect_colour(p, qx, qy, RED);
    expect_colour(p, p.width - 1 - qx, qy, GREEN);
    expect_colour(p, qx, p.height - 1 - qy, BLUE);
    expect_colour(p, p.width - 1 - qx, p.height - 1 - qy, WHITE);
}

// The picture a camera stores for `orientation`, so that turning it by the EXIF rule shows
// `upright`. Written from where the stored 0th row and 0th column end up on screen.
TestImage stored_for(const TestImage& upright, int orientation) {
    const bool swap = orientation >= 5;
    const std::uint32_t sw = swap ? upright.height : upright.width,
                        sh = swap ? upright.width : upright.height;
    TestImage stored = solid_image(sw, sh, {});
    const std::uint32_t W = upright.width, H = upright.height;
    for (std::uint32_t r = 0; r < sh; ++r)
        for (std::uint32_t c = 0; c < sw; ++c) {
            std::uint32_t x = c, y = r;
            switch (orientation) {
                case 2:
                    x = W - 1 - c;
                    break;  // row 0 top, column 0 right
                case 3:
                    x = W - 1 - c, y = H - 1 - r;
                    break;  // bottom, right
                case 4:
                    y = H - 1 - r;
                    break;  // bottom, left
                case 5:
                    x = r, y = c;
                    break;  // left, top
                case 6:
                    x = W - 1 - r, y = c;
                    break;  // right, top
                case 7:
                    x = W - 1 - r, y = H - 1 - c;
                    break;  // right, bottom
                case 8:
                    x = r, y = H - 1 - c;
                    break;  // left, bottom
                default:
                    break;
            }
            std::memcpy(stored.at(c, r), upright.at(x, y), 4);
        }
    return stored;
}

struct Fixture : ::testing::Test {
    TempFolder folder;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();

    std::shared_ptr<DecodedPixels> decode(const std::string& path, std::uint32_t box_w = 0,
                                          std::uint32_t box_h = 0, std::int32_t* hr = nullptr,
                                          bool* over = nullptr) {
        return decode_image(factory.get(), path, LIMIT, box_w, box_h, hr, over);
    }
};

using DecodeImage = Fixture;

TEST_F(DecodeImage, EveryOrientationComesOutUpright) {
    const TestImage upright = quadrant_image(64, 32);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(::testing::Message() << "orientation " << o);
        const TestImage stored = stored_for(upright, o);
        const std::string exif = exif_block(3, static_cast<std::uint32_t>(o));
        const std::string files[] = {
            folder.write("o.jpg", jpeg_file(stored, {.exif = exif})),
            folder.write("o.png", with_png_chunk(png_file(stored), "eXIf", exif)),
            folder.write("o.tif", tiff_file({stored}, static_cast<std::uint16_t>(o))),
#ifndef _WIN32  // no WebP codec in Wine
            folder.write("o.webp", with_webp_chunk(webp_file(stored), "EXIF", exif)),
#endif
        };
        for (const std::string& path : files) {
            SCOPED_TRACE(path);
            std::int32_t hr = -1;
            const auto p = decode(path, 0, 0, &hr);
            ASSERT_TRUE(p) << std::hex << hr;
            EXPECT_EQ(p->orientation, o);
            EXPECT_EQ(p->width, 64u);
            EXPECT_EQ(p->height, 32u);
            EXPECT_EQ(p->full_width, 64u);
            EXPECT_EQ(p->full_height, 32u);
            expect_upright_quadrants(*p);
            // Into a box too: scaled in file orientation, then turned.
            const auto small = decode(path, 32, 32);
            ASSERT_TRUE(small);
            EXPECT_EQ(small->width, 32u);
            EXPECT_EQ(small->height, 16u);
            expect_upright_quadrants(*small);
        }
    }
}

#ifndef _WIN32  // the Linux codecs' own reductions and MPF preview
TEST_F(DecodeImage, StillWebpDecodesStraightToTheBoxAsTheScalerWould) {
    // One-pixel stripes, of which a point sampler would keep one or the other, and alpha from
    // opaque to clear, which is averaged premultiplied. Into a box at a ratio no power of two
    // gives.
    TestImage picture = solid_image(300, 200, {});
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.at(x, y);
            const bool odd = (x + y / 50) % 2 != 0;
            const auto grey = static_cast<std::uint8_t>(odd ? 200 : 20);
            p[0] = grey, p[1] = grey, p[2] = static_cast<std::uint8_t>(grey + y / 4);
            p[3] = static_cast<std::uint8_t>(x < 100 ? 255 : x < 200 ? (odd ? 0 : 255) : 300 - x);
        }
    const platform::ImageSize box{97, 65};
    // libwebp scales a lossy picture's colour and its alpha apart and premultiplies after: next
    // to a clear pixel its hidden colour shows by a few levels (a wrong alpha rule or a point
    // sampler is off by far more).
    const struct {
        const char* name;
        std::string bytes;
        int tolerance;
    } cases[] = {{"lossless", webp_file(picture), 2}, {"lossy", webp_lossy_file(picture), 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write(std::string(c.name) + ".webp", c.bytes);
        const auto whole = decode(path);
        ASSERT_TRUE(whole);
        std::vector<std::uint8_t> want(std::size_t{box.width} * box.height * 4);
        fant_scale(whole->data.data(), {whole->width, whole->height}, want.data(), box);

        std::int32_t hr = -1;
        const platform::ImageDecoderPtr decoder = platform::open_image(factory.get(), path, &hr);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(reduce_by_source_transform(*decoder, platform::frame_size(*decoder), box), box);
        const auto p = decode(path, box.width, box.height, &hr);
        ASSERT_TRUE(p) << std::hex << hr;
        ASSERT_EQ(p->width, box.width);
        ASSERT_EQ(p->height, box.height);
        EXPECT_EQ(p->full_width, 300u);
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(p->data[i], want[i], c.tolerance)
                << "pixel " << i / 4 % box.width << "," << i / 4 / box.width << " byte " << i % 4;
    }
}

#endif

TEST_F(DecodeImage, OrientationTagOfWrongValueOrTypeCountsAsOne) {
    const TestImage picture = quadrant_image(32, 16);
    struct Case {
        std::uint16_t type;
        std::uint32_t value;
    };
    for (const Case c : {Case{3, 0}, Case{3, 9}, Case{4, 6}, Case{1, 6}, Case{0, 0}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " value " << c.value);
        const auto p = decode(
            folder.write("t.jpg", jpeg_file(picture, {.exif = exif_block(c.type, c.value)})));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->orientation, 1);
        EXPECT_EQ(p->width, 32u);
        expect_upright_quadrants(*p);
    }
}

TEST_F(DecodeImage, ContentDecidesNotTheExtension) {
    const auto p = decode(folder.write("really_a_png.jpg", png_file(quadrant_image(20, 10))));
    ASSERT_TRUE(p);
    expect_upright_quadrants(*p);
}

TEST_F(DecodeImage, MultiPageTiffShowsPageOne) {
    const auto p = decode(folder.write(
        "pages.tif", tiff_file({solid_image(8, 8, {0, 0, 255}), solid_image(8, 8, {255, 0, 0})})));
    ASSERT_TRUE(p);
    expect_colour(*p, 4, 4, RED, 0);
}

TEST_F(DecodeImage, ScreenBoxUsesTheStrongestCodecReductionThatCoversIt) {
    // A 6000 x 4000 photo into 1920 x 1080, at a tenth of the size: target 162 x 108; 1/8 and 1/4
    // are too small, the codec decodes at 1/2 and the scaler does the rest. Turned by
    // orientation 6 the target is 72 x 108, 108 x 72 in the file's orientation, so 1/4 covers it.
    struct Case {
        int orientation;
        platform::ImageSize output;
        platform::ImageSize codec_size;  // in the file's orientation
    } cases[] = {{1, {162, 108}, {300, 200}}, {6, {72, 108}, {150, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const TestImage upright =
            quadrant_image(c.orientation >= 5 ? 400 : 600, c.orientation >= 5 ? 600 : 400);
        const std::string path = folder.write(
            "big.jpg",
            jpeg_file(stored_for(upright, c.orientation),
                      {.exif = c.orientation == 1 ? "" : exif_block(3, c.orientation)}));
        std::int32_t hr = -1;
        const platform::ImageDecoderPtr decoder = platform::open_image(factory.get(), path, &hr);
        ASSERT_TRUE(decoder);
        const platform::ImageSize scaler =
            c.orientation >= 5 ? platform::ImageSize{c.output.height, c.output.width} : c.output;
        EXPECT_EQ(reduce_by_source_transform(*decoder, platform::frame_size(*decoder), scaler),
                  c.codec_size);
        bool over = true;
        const auto p = decode_image(factory.get(), path, LIMIT, 192, 108, &hr, &over);
        ASSERT_TRUE(p);
        EXPECT_EQ(hr, 0);
        EXPECT_FALSE(over);
        EXPECT_EQ(p->width, c.output.width);
        EXPECT_EQ(p->height, c.output.height);
        EXPECT_EQ(p->stride, c.output.width * 4);
        EXPECT_EQ(p->full_width, upright.width);
        EXPECT_EQ(p->full_height, upright.height);
        EXPECT_EQ(p->bytes, std::uint64_t{c.output.width} * c.output.height * 4);
        EXPECT_EQ(p->data.size(), p->bytes);
        expect_upright_quadrants(*p);
    }
}

TEST_F(DecodeImage, BudgetAndSizeRefusals) {
    std::int32_t hr = 0;
    bool over = false;
    const std::string path = folder.write("a.png", png_file(solid_image(100, 100, {})));
    EXPECT_FALSE(decode_image(factory.get(), path, 100 * 100 * 4 - 1, 0, 0, &hr, &over));
    EXPECT_EQ(hr, STATUS_FILE_TOO_LARGE);
    EXPECT_TRUE(over);
    // Same file in a box small enough for the limit.
    EXPECT_TRUE(decode_image(factory.get(), path, 100 * 100 * 4 - 1, 50, 50, &hr, &over));
    EXPECT_EQ(hr, 0);
    EXPECT_FALSE(over);
    // A null factory gives null and status 0.
    hr = 5;
    EXPECT_FALSE(decode_image(nullptr, path, LIMIT, 0, 0, &hr, &over));
    EXPECT_EQ(hr, 0);
}

#ifndef _WIN32
TEST_F(DecodeImage, PreviewServesTheBoxOnlyWhenCloseEnough) {
    // The main picture is red and the preview blue, so the colour tells which one was used.
    const std::string main = jpeg_file(solid_image(800, 600, {0, 0, 255}));
    const std::string blue_preview = jpeg_file(solid_image(320, 240, {255, 0, 0}));
    const std::string path = folder.write("mpf.jpg", with_mpf_preview(main, blue_preview));
    const auto served = decode(path, 400, 300);  // preview 320 >= 3/4 of 400
    ASSERT_TRUE(served);
    EXPECT_EQ(served->width, 400u);
    EXPECT_EQ(served->full_width, 800u);
    expect_colour(*served, 200, 150, BLUE);
    const auto main_used = decode(path, 440, 330);  // 320 < 3/4 of 440
    ASSERT_TRUE(main_used);
    expect_colour(*main_used, 200, 150, RED);
    const auto full = decode(path);  // no box: always the main picture
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 800u);
    expect_colour(*full, 400, 300, RED);
}

TEST_F(DecodeImage, PreviewOfATurnedPhotoIsMeasuredInTheFilesOrientation) {
    // Stored 800 x 600 with orientation 6: upright 600 x 800 into 300 x 400 is a 400 x 300
    // scaler in the file's orientation, which the 320 x 240 preview covers to 3/4.
    const std::string main =
        jpeg_file(solid_image(800, 600, {0, 0, 255}), {.exif = exif_block(3, 6)});
    const std::string blue_preview = jpeg_file(solid_image(320, 240, {255, 0, 0}));
    const std::string path = folder.write("turned.jpg", with_mpf_preview(main, blue_preview));
    const auto p = decode(path, 300, 400);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 300u);
    EXPECT_EQ(p->height, 400u);
    EXPECT_EQ(p->orientation, 6);
    expect_colour(*p, 150, 200, BLUE);
}

#endif

TEST_F(DecodeImage, NarrowBoxShowsAnAnimationsFirstFrameAtItsPlaceOnTheScreen) {
    const std::string path = folder.write(
        "offset.gif", animated_gif_file(20, 10, {{.image = solid_image(4, 4, {0, 0, 255}),
                                                  .left = 8,
                                                  .top = 3},
                                                 {.image = solid_image(20, 10, {255, 0, 0})}}));
    const auto still = decode(path, 120, 120);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->frames.empty());
    EXPECT_EQ(still->width, 20u);
    EXPECT_EQ(still->height, 10u);
    expect_colour(*still, 9, 4, RED, 0);
    EXPECT_EQ(still->data[(4 * 20 + 9) * 4 + 3], 255);
    for (const auto& [x, y] : {std::pair{7, 4}, {12, 4}, {9, 2}, {9, 7}, {0, 0}})
        EXPECT_EQ(still->data[(y * 20 + x) * 4 + 3], 0) << x << "," << y << " is off the frame";
}

TEST_F(DecodeImage, EmbeddedThumbnailAcceptedOrRefused) {
    // Main picture red, thumbnail (160 x 120) green: the thumbnail path shows green.
    const std::string thumb = jpeg_file(solid_image(160, 120, {0, 255, 0}));
    const std::string path = folder.write(
        "thumb.jpg",
        jpeg_file(solid_image(400, 300, {0, 0, 255}), {.exif = exif_block(3, 1, thumb)}));
    const auto exact = decode_embedded_thumbnail(factory.get(), path, 160);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->width, 160u);
    EXPECT_EQ(exact->height, 120u);
    EXPECT_EQ(exact->full_width, 400u);
    expect_colour(*exact, 80, 60, GREEN);
    EXPECT_FALSE(decode_embedded_thumbnail(factory.get(), path, 161));
    // decode_thumbnail falls back to the picture itself.
    const auto fallback = decode_thumbnail(factory.get(), path, 161);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->width, 161u);
    expect_colour(*fallback, 80, 60, RED);

    const std::string wide_thumb = jpeg_file(solid_image(160, 90, {0, 255, 0}));
    const std::string wide = folder.write(
        "wide.jpg",
        jpeg_file(solid_image(400, 300, {0, 0, 255}), {.exif = exif_block(3, 1, wide_thumb)}));
    EXPECT_FALSE(decode_embedded_thumbnail(factory.get(), wide, 160));
    EXPECT_FALSE(decode_thumbnail(factory.get(), wide, 0));
}

TEST_F(DecodeImage, EmbeddedThumbnailIsTurnedByTheMainOrientation) {
    const TestImage upright = quadrant_image(160, 80);
    const std::string thumb = jpeg_file(stored_for(upright, 6));
    const std::string path = folder.write(
        "turned.jpg",
        jpeg_file(stored_for(quadrant_image(640, 320), 6), {.exif = exif_block(3, 6, thumb)}));
    const auto p = decode_embedded_thumbnail(factory.get(), path, 100);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 100u);
    EXPECT_EQ(p->height, 50u);
    EXPECT_EQ(p->full_width, 640u);
    EXPECT_EQ(p->full_height, 320u);
    expect_upright_quadrants(*p);
}

// Leading rows that are wholly opaque, and the first row from which every byte is zero.
struct Surviving {
    std::uint32_t opaque_rows = 0;
    std::uint32_t clear_from = 0;
};

Surviving surviving_rows(const DecodedPixels& p) {
    const auto row_is = [&](std::uint32_t y, auto pixel_ok) {
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (!pixel_ok(&p.data[(std::size_t{y} * p.width + x) * 4])) return false;
        return true;
    };
    Surviving s;
    while (s.opaque_rows < p.height &&
           row_is(s.opaque_rows, [](const std::uint8_t* px) { return px[3] == 255; }))
        ++s.opaque_rows;
    s.clear_from = p.height;
    while (s.clear_from > 0 && row_is(s.clear_from - 1, [](const std::uint8_t* px) {
               return (px[0] | px[1] | px[2] | px[3]) == 0;
           }))
        --s.clear_from;
    return s;
}

// A file cut off halfway shows the rows its data holds, exactly as the whole file gives them,
// and nothing below: whatever path its rows take (libjpeg whole or in bands, DCT-reduced, our
// PNG inflater, libpng, scaled into a box as they arrive).
TEST_F(DecodeImage, FileCutInHalfKeepsTheRowsItHolds) {
    const TestImage picture = patchwork_image(480, 320);
    const PngOptions rgb8{.kind = PngKind::rgb8, .interlaced = false, .exif = {}, .filter = -1},
        rgb16{.kind = PngKind::rgb16, .interlaced = false, .exif = {}, .filter = -1};
    const struct {
        const char* name;
        std::string bytes;
        std::uint32_t box;
    } cases[] = {
        {"jpeg", jpeg_file(picture), 0},
        {"jpeg with restart markers", jpeg_file(picture, {.restart_rows = 1}), 0},
        {"jpeg reduced by the codec", jpeg_file(picture), 120},
        {"progressive jpeg", jpeg_file(picture, {.progressive = true}), 0},
        {"png", png_file(picture, rgb8), 0},
        {"png scaled into a box", png_file(picture, rgb8), 200},
        {"16-bit png", png_file(picture, rgb16), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = decode(folder.write("whole", c.bytes), c.box, c.box);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->damage, 0);
        std::int32_t hr = -1;
        const auto cut =
            decode(folder.write("cut", c.bytes.substr(0, c.bytes.size() / 2)), c.box, c.box, &hr);
        ASSERT_TRUE(cut);
        EXPECT_EQ(hr, 0);
        EXPECT_EQ(cut->damage, platform::IMAGING_BAD_DATA);
        ASSERT_EQ(cut->width, whole->width);
        ASSERT_EQ(cut->height, whole->height);
        const Surviving s = surviving_rows(*cut);
        if (std::string_view(c.name) == "progressive jpeg") {
            // Every scan is read before the first row: the rows show the scans that arrived.
            EXPECT_EQ(s.opaque_rows, cut->height);
            continue;
        }
        EXPECT_GT(s.opaque_rows, cut->height / 4);
        EXPECT_LT(s.opaque_rows, cut->height * 3 / 4);
        EXPECT_LE(s.clear_from, s.opaque_rows + 1);  // one row may mix the last data with none
        const std::size_t good_bytes = std::size_t{s.opaque_rows} * cut->stride;
        EXPECT_TRUE(
            std::equal(cut->data.begin(), cut->data.begin() + good_bytes, whole->data.begin()));
    }
}

// Without one whole row the file still fails as before.
TEST_F(DecodeImage, FileCutBeforeItsFirstRowFails) {
    const TestImage picture = patchwork_image(480, 320);
    const std::string jpeg = jpeg_file(picture);
    const std::size_t scan = jpeg.find("\xFF\xDA");
    const std::size_t jpeg_data =
        scan + 2 + (std::uint8_t(jpeg[scan + 2]) << 8 | std::uint8_t(jpeg[scan + 3]));
    const std::string png =
        png_file(picture, {.kind = PngKind::rgb8, .interlaced = false, .exif = {}, .filter = -1});
    const std::size_t png_data = png.find("IDAT") + 4;
    for (const std::string& cut : {jpeg.substr(0, jpeg_data + 40), png.substr(0, png_data + 6)}) {
        std::int32_t hr = 0;
        EXPECT_FALSE(decode(folder.write("cut", cut), 0, 0, &hr));
        EXPECT_EQ(hr, platform::IMAGING_BAD_DATA);
    }
}

}  // namespace
