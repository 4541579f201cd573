// Multi-scan JPEGs keep their coefficients in our arrays instead of libjpeg's: the picture must
// come out exactly as libjpeg-turbo decodes it with its own memory, at every scale.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/codecs/jpeg_decompress.h"
#include "platform/imaging.h"
#include "support/image_fixtures.h"

namespace {

using platform::ImageSize;
using platform::RowSink;

struct Plain {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jump_out(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Plain*>(cinfo->err)->jump, 1); }

// libjpeg-turbo untouched: its own memory manager, BGRA out at 1/divisor.
std::vector<std::uint8_t> plain_decode(const std::string& file, unsigned divisor, bool* ok) {
    static std::vector<std::uint8_t> pixels;  // outside the setjmp frame
    pixels.clear();
    *ok = false;
    jpeg_decompress_struct cinfo{};
    Plain err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jump_out;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = divisor;
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t{cinfo.output_width} * 4;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *ok = true;
    return pixels;
}

struct Rows {
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;
};

bool collect(void* context, const std::uint8_t* rows, std::uint32_t count) {
    auto* out = static_cast<Rows*>(context);
    out->pixels.insert(out->pixels.end(), rows, rows + count * out->stride);
    return true;
}

}  // namespace

TEST(JpegCoefficients, MultiScanPicturesAsLibjpegDecodesThemAtEveryScale) {
    const struct {
        const char* name;
        std::uint32_t width, height;
        JpegOptions options;
    } cases[] = {
        {"progressive 4:2:0, odd size", 1001, 755, {.progressive = true}},
        {"progressive 4:4:4", 640, 480, {.progressive = true, .sampling = JpegSampling::s444}},
        {"progressive grey", 333, 517, {.progressive = true, .colour = JpegColour::gray}},
    };
    for (const auto& c : cases) {
        const std::string file = jpeg_file(patchwork_image(c.width, c.height), c.options);
        for (const unsigned divisor : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", 1/" << divisor);
            bool ok = false;
            std::vector<std::uint8_t> want = plain_decode(file, divisor, &ok);
            ASSERT_TRUE(ok);
            const ImageSize size{(c.width + divisor - 1) / divisor,
                                 (c.height + divisor - 1) / divisor};
            Rows got{std::size_t{size.width} * 4, {}};
            std::vector<std::uint8_t> chunk;
            const platform::codecs::Bytes bytes{reinterpret_cast<const std::uint8_t*>(file.data()),
                                                file.size()};
            ASSERT_EQ(platform::codecs::decode_scaled(bytes, divisor, size, RowSink{collect, &got},
                                                      chunk),
                      0);
            ASSERT_EQ(got.pixels.size(), want.size());
            EXPECT_TRUE(got.pixels == want);
        }
    }
}
