// Format variants that are easy to get wrong: colour models, bit depths, transparency
// (premultiplied on the way out), row order, run-length data.

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "decode/decode_image.h"
#include "platform/codecs/heif/ycbcr_rows.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;

// Six columns, four rows, every row different so that a flipped row order shows.
TestImage opaque_picture() {
    const Bgra colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    TestImage image = solid_image(6, 4, {});
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            const Bgra c = colours[(x / 2 + y) % 4];
            std::uint8_t* p = image.at(x, y);
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
        }
    return image;
}

// The same with a half-transparent and a fully transparent column.
TestImage alpha_picture() {
    TestImage image = opaque_picture();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* half = image.at(4, y);
        half[0] = 200, half[1] = 100, half[2] = 50, half[3] = 128;
        std::uint8_t* clear = image.at(5, y);
        clear[0] = clear[1] = clear[2] = clear[3] = 0;
    }
    return image;
}

std::vector<std::uint8_t> premultiplied(const TestImage& image) {
    std::vector<std::uint8_t> out(image.bgra);
    for (std::size_t i = 0; i < out.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            out[i + c] = static_cast<std::uint8_t>((out[i + c] * out[i + 3] + 127) / 255);
    return out;
}

struct CodecVariants : ::testing::Test {
    TempFolder folder;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();

    std::shared_ptr<DecodedPixels> decode(const std::string& bytes) {
        std::int32_t hr = 0;
        auto p =
            decode_image(factory.get(), folder.write("file", bytes), LIMIT, 0, 0, &hr, nullptr);
        EXPECT_TRUE(p) << std::hex << hr;
        return p;
    }

    void expect_pixels(const std::string& bytes, const TestImage& want_image, int tolerance) {
        const auto p = decode(bytes);
        if (!p) return;
        ASSERT_EQ(p->width, want_image.width);
        ASSERT_EQ(p->height, want_image.height);
        const std::vector<std::uint8_t> want = premultiplied(want_image);
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(p->data[i], want[i], tolerance)
                << "pixel " << i / 4 % want_image.width << "," << i / 4 / want_image.width
                << " byte " << i % 4;
    }
};

TEST_F(CodecVariants, LosslessFormatsGiveExactPremultipliedPixels) {
    const TestImage opaque = opaque_picture(), alpha = alpha_picture();
    // GIF has no partial transparency: its half-transparent column is stored opaque.
    TestImage gif_alpha = alpha;
    for (std::uint32_t y = 0; y < gif_alpha.height; ++y) gif_alpha.at(4, y)[3] = 255;
    struct Case {
        const char* name;
        std::string bytes;
        const TestImage& want;
    };
    const Case cases[] = {
        {"png rgba", png_file(alpha), alpha},
        {"png interlaced",
         png_file(alpha, {.kind = PngKind::rgba8, .interlaced = true, .exif = {}}), alpha},
        {"png palette with tRNS",
         png_file(alpha, {.kind = PngKind::palette_trns, .interlaced = false, .exif = {}}), alpha},
        {"png 16 bit", png_file(opaque, {.kind = PngKind::rgb16, .interlaced = false, .exif = {}}),
         opaque},
        {"gif", gif_file({gif_alpha}), gif_alpha},
        {"bmp 24 bottom-up", bmp_file(opaque), opaque},
        {"bmp 24 top-down", bmp_file(opaque, {.kind = BmpKind::bits24, .top_down = true}), opaque},
        {"bmp 8", bmp_file(opaque, {.kind = BmpKind::bits8, .top_down = false}), opaque},
        {"bmp 4", bmp_file(opaque, {.kind = BmpKind::bits4, .top_down = false}), opaque},
        {"bmp rle8", bmp_file(opaque, {.kind = BmpKind::rle8, .top_down = false}), opaque},
        {"bmp rle4", bmp_file(opaque, {.kind = BmpKind::rle4, .top_down = false}), opaque},
        {"bmp 32 with alpha", bmp_file(alpha, {.kind = BmpKind::bits32_alpha, .top_down = true}),
         alpha},
        {"tiff with alpha", tiff_file({alpha}), alpha},
        {"webp lossless", webp_file(alpha), alpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_pixels(c.bytes, c.want, 1);
    }
}

TEST_F(CodecVariants, ReducedPrecisionFormats) {
    // Two colours only, for the 1-bit palette; 5-6-5 bits lose the low bits of each channel.
    TestImage two = opaque_picture();
    for (std::size_t i = 0; i < two.bgra.size(); i += 4)
        if (two.bgra[i + 1] == 255 || two.bgra[i] == 255) std::fill_n(two.bgra.begin() + i, 3, 255);
    expect_pixels(bmp_file(two, {.kind = BmpKind::bits1, .top_down = false}), two, 0);
    expect_pixels(bmp_file(opaque_picture(), {.kind = BmpKind::bits16_565, .top_down = false}),
                  opaque_picture(), 0);
}

TEST_F(CodecVariants, JpegColourModels) {
    // Big flat blocks so that compression keeps the colours; CMYK with and without the Adobe
    // inversion must both come out red, green, blue, white.
    TestImage blocks = solid_image(64, 16, {});
    const Bgra colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) std::memcpy(blocks.at(x, y), &colours[x / 16], 4);
    for (const JpegColour model : {JpegColour::rgb, JpegColour::cmyk, JpegColour::adobe_cmyk}) {
        SCOPED_TRACE(static_cast<int>(model));
        for (const bool progressive : {false, true}) {
            const auto p = decode(jpeg_file(
                blocks, {.quality = 95, .progressive = progressive, .colour = model, .exif = {}}));
            ASSERT_TRUE(p);
            for (std::uint32_t i = 0; i < 4; ++i) {
                const std::uint8_t* px = &p->data[(8 * 64 + i * 16 + 8) * 4];
                EXPECT_NEAR(px[0], colours[i].b, 12) << "block " << i;
                EXPECT_NEAR(px[1], colours[i].g, 12) << "block " << i;
                EXPECT_NEAR(px[2], colours[i].r, 12) << "block " << i;
                EXPECT_EQ(px[3], 255);
            }
        }
    }
    const auto gray = decode(
        jpeg_file(solid_image(16, 16, {100, 100, 100}),
                  {.quality = 95, .progressive = false, .colour = JpegColour::gray, .exif = {}}));
    ASSERT_TRUE(gray);
    EXPECT_NEAR(gray->data[0], 100, 2);
    EXPECT_EQ(gray->data[0], gray->data[2]);
    EXPECT_EQ(gray->data[3], 255);
}

TEST_F(CodecVariants, GifFirstFrameOfAnAnimation) {
    const std::string path = folder.write(
        "two.gif", gif_file({solid_image(4, 4, {0, 0, 255}), solid_image(4, 4, {255, 0, 0})}));
    std::int32_t hr = 0;
    const platform::ImageDecoderPtr decoder = platform::open_image(factory.get(), path, &hr);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(platform::container_kind(*decoder), platform::ContainerKind::gif);
    EXPECT_EQ(platform::frame_count(*decoder), 2u);
    const auto p = decode_image(factory.get(), path, LIMIT, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->data[2], 255);  // red, the first frame
    EXPECT_EQ(p->data[0], 0);
}

// A codec decodes at its frame size or at a size its own reduction offers, nothing else: a
// smaller buffer of the right length must not be filled with a cropped picture.
TEST_F(CodecVariants, DecodeFrameRefusesSizesTheCodecCannotMake) {
    const TestImage picture = gradient_image(16, 16);
    const struct {
        const char* name;
        std::string bytes;
        platform::ImageSize refused;
    } cases[] = {
        {"png", png_file(picture), {8, 8}},   {"gif", gif_file({picture}), {8, 8}},
        {"bmp", bmp_file(picture), {8, 8}},   {"tiff", tiff_file({picture}), {8, 8}},
        {"jpeg", jpeg_file(picture), {5, 5}},  // not a DCT scale of 16 x 16
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t hr = 0;
        const platform::ImageDecoderPtr decoder =
            platform::open_image(factory.get(), folder.write(c.name, c.bytes), &hr);
        ASSERT_TRUE(decoder) << std::hex << hr;
        const auto decode_at = [&](platform::ImageSize size) {
            std::vector<std::uint8_t> out(std::size_t{size.width} * size.height * 4);
            return platform::decode_frame(*decoder, size, out);
        };
        EXPECT_EQ(decode_at({16, 16}), 0);
        EXPECT_EQ(decode_at(c.refused), platform::IMAGING_BAD_DATA);
    }
}

TEST_F(CodecVariants, Avif) {
    const TestImage picture = solid_image(64, 48, {40, 160, 220});
    const std::string avif = avif_file(picture, true);
    if (avif.empty()) GTEST_SKIP() << "no AV1 encoder installed";
    const auto p = decode(avif);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 64u);
    EXPECT_EQ(p->orientation, 1);
    EXPECT_NEAR(p->data[(20 * 64 + 30) * 4 + 2], 220, 10);
    const auto thumb = decode_embedded_thumbnail(factory.get(), folder.write("t.avif", avif), 32);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 32u);
    EXPECT_EQ(thumb->height, 24u);
    EXPECT_EQ(thumb->full_width, 64u);
}

// Samples of known colours through each matrix and range.
TEST(YcbcrRows, MatricesAndRanges) {
    struct Case {
        std::uint16_t matrix;
        bool full_range;
        std::uint8_t y, cb, cr;
        Bgra want;
    };
    const Case cases[] = {
        {6, true, 76, 85, 255, {0, 0, 254}},       // BT.601 red
        {6, true, 150, 44, 21, {1, 255, 0}},       // BT.601 green
        {1, false, 235, 128, 128, {255, 255, 255}},  // limited range: 235 is white
        {1, false, 16, 128, 128, {0, 0, 0}},       // and 16 black
        {1, false, 63, 102, 240, {0, 0, 255}},     // BT.709 red, limited range
        {9, true, 67, 92, 255, {0, 0, 254}},       // BT.2020 red
        {2, true, 128, 128, 128, {128, 128, 128}},  // unspecified: BT.601
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "matrix " << c.matrix << " y " << int{c.y});
        platform::codecs::YcbcrMatrix matrix;
        ASSERT_TRUE(platform::codecs::ycbcr_matrix_of(c.matrix, c.full_range, &matrix));
        const std::uint8_t y[2] = {c.y, c.y};
        platform::codecs::YcbcrPlanes planes{y, &c.cb, &c.cr, 2, 1, 2, 1, 1, 0};
        std::vector<std::uint8_t> out;
        const platform::RowSink sink{[](void* context, const std::uint8_t* rows, std::uint32_t count) {
                                         auto* o = static_cast<std::vector<std::uint8_t>*>(context);
                                         if (rows) o->insert(o->end(), rows, rows + count * 8);
                                         return true;
                                     },
                                     &out};
        ASSERT_EQ(platform::codecs::give_ycbcr_rows(planes, matrix, 1, sink), 0);
        ASSERT_EQ(out.size(), 8u);
        for (int i = 0; i < 2; ++i) {  // both pixels share the one chroma sample
            EXPECT_NEAR(out[i * 4 + 0], c.want.b, 2);
            EXPECT_NEAR(out[i * 4 + 1], c.want.g, 2);
            EXPECT_NEAR(out[i * 4 + 2], c.want.r, 2);
            EXPECT_EQ(out[i * 4 + 3], 255);
        }
    }
    platform::codecs::YcbcrMatrix unused;
    for (const std::uint16_t other : {0, 8, 14})  // identity, YCgCo, ICtCp: libheif converts
        EXPECT_FALSE(platform::codecs::ycbcr_matrix_of(other, true, &unused)) << other;
}

// A reduced picture is the full-size one averaged, clipped colours and all: random samples (so
// that many pixels clip) in planes wider than the picture, odd sides, every subsampling, every
// factor.
TEST(YcbcrRows, ReductionsAverageTheFullSizePixels) {
    struct Case {
        std::uint32_t width, height, shift_x, shift_y;
        bool grey;
    };
    const Case cases[] = {
        {17, 11, 1, 1, false}, {16, 9, 1, 1, false}, {13, 7, 1, 0, false},
        {11, 6, 0, 0, false},  {9, 9, 0, 0, true},
    };
    // The rows of `planes` reduced by `factor`, one after another.
    struct Kept {
        std::vector<std::uint8_t> bytes{};
        std::size_t row_bytes = 0;
    };
    const auto rows_of = [](const platform::codecs::YcbcrPlanes& planes, std::uint32_t factor,
                            std::vector<std::uint8_t>* out) {
        Kept kept{{}, std::size_t{(planes.width + factor - 1) / factor} * 4};
        const platform::RowSink sink{
            [](void* context, const std::uint8_t* rows, std::uint32_t count) {
                auto* k = static_cast<Kept*>(context);
                if (rows) k->bytes.insert(k->bytes.end(), rows, rows + count * k->row_bytes);
                return true;
            },
            &kept};
        const std::int32_t hr = platform::codecs::give_ycbcr_rows(planes, {}, factor, sink);
        *out = std::move(kept.bytes);
        return hr;
    };
    std::uint32_t seed = 1;
    const auto random_byte = [&] {
        seed = seed * 1103515245 + 12345;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    for (const Case& c : cases) {
        const std::uint32_t c_width = (c.width + c.shift_x) >> c.shift_x;
        const std::uint32_t c_height = (c.height + c.shift_y) >> c.shift_y;
        std::vector<std::uint8_t> y((c.width + 3) * c.height), cb((c_width + 2) * c_height),
            cr(cb.size());
        for (auto* plane : {&y, &cb, &cr}) std::generate(plane->begin(), plane->end(), random_byte);
        const platform::codecs::YcbcrPlanes planes{
            y.data(), c.grey ? nullptr : cb.data(), c.grey ? nullptr : cr.data(),
            c.width + 3, c_width + 2, c.width, c.height, c.shift_x, c.shift_y};
        std::vector<std::uint8_t> full;
        ASSERT_EQ(rows_of(planes, 1, &full), 0);
        ASSERT_EQ(full.size(), std::size_t{c.width} * c.height * 4);
        for (std::uint32_t factor = 2; factor <= 8; ++factor) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " shifts " << c.shift_x
                                            << c.shift_y << ", reduced by " << factor);
            const std::uint32_t out_width = (c.width + factor - 1) / factor;
            std::vector<std::uint8_t> got;
            ASSERT_EQ(rows_of(planes, factor, &got), 0);
            ASSERT_EQ(got.size(), std::size_t{out_width} * ((c.height + factor - 1) / factor) * 4);
            for (std::size_t i = 0; i < got.size(); ++i) {
                const std::size_t ox = i / 4 % out_width, oy = i / 4 / out_width;
                std::uint32_t total = 0, count = 0;
                const std::size_t bottom = std::min<std::size_t>(c.height, (oy + 1) * factor);
                const std::size_t right = std::min<std::size_t>(c.width, (ox + 1) * factor);
                for (std::size_t fy = oy * factor; fy < bottom; ++fy)
                    for (std::size_t fx = ox * factor; fx < right; ++fx, ++count)
                        total += full[(fy * c.width + fx) * 4 + i % 4];
                ASSERT_EQ(got[i], (total + count / 2) / count) << "pixel " << ox << "," << oy;
            }
        }
    }
}

TEST_F(CodecVariants, ExtensionListIsFixedLowerCaseAndUnique) {
    const std::vector<std::string>& list = platform::codec_extensions();
    ASSERT_GE(list.size(), 8u);
    EXPECT_EQ(list[0], ".jpg");
    EXPECT_EQ(list[1], ".jpeg");
    for (const char* always : {".png", ".bmp", ".tif", ".tiff", ".webp", ".gif"})
        EXPECT_NE(std::find(list.begin(), list.end(), always), list.end()) << always;
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size());
    for (const std::string& e : list) {
        EXPECT_EQ(e[0], '.');
        EXPECT_TRUE(std::none_of(e.begin(), e.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            << e;
    }
}

}  // namespace
