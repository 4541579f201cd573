// JPEGs with restart markers decoded in bands on several threads: the same rows as
// libjpeg-turbo's decode of the whole file at the same scale, for every sampling, colour model,
// restart spacing and size the cutting has to get right; files that cannot be cut decode whole.

#include "platform/codecs/jpeg_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/jpeg_decompress.h"
#include "platform/codecs/jpeg_restarts.h"
#include "platform/imaging.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

using platform::ImageSize;
using platform::RowSink;
using platform::codecs::Bytes;

struct Rows {
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;
};

bool collect(void* context, const std::uint8_t* rows, std::uint32_t count) {
    auto* out = static_cast<Rows*>(context);
    out->pixels.insert(out->pixels.end(), rows, rows + count * out->stride);
    return true;
}

Bytes bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

ImageSize scaled(std::uint32_t width, std::uint32_t height, unsigned divisor) {
    return {(width + divisor - 1) / divisor, (height + divisor - 1) / divisor};
}

// libjpeg-turbo's decode of the whole file, one thread.
Rows whole(const std::string& file, unsigned divisor, ImageSize size, std::int32_t* hr) {
    Rows rows{std::size_t{size.width} * 4, {}};
    std::vector<std::uint8_t> chunk;
    *hr = platform::codecs::decode_scaled(bytes_of(file), divisor, size, RowSink{collect, &rows},
                                          chunk);
    return rows;
}

Rows in_bands(const std::string& file, unsigned divisor, ImageSize size, std::uint32_t threads,
              std::int32_t* hr) {
    Rows rows{std::size_t{size.width} * 4, {}};
    const auto layout = platform::codecs::find_restart_layout(bytes_of(file));
    EXPECT_TRUE(layout);
    if (!layout) return rows;
    *hr = platform::codecs::decode_in_bands(bytes_of(file), *layout, divisor, size, threads,
                                            RowSink{collect, &rows});
    return rows;
}

int largest_difference(const Rows& a, const Rows& b) {
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
        most = std::max(most, std::abs(a.pixels[i] - b.pixels[i]));
    return most;
}

struct BandCase {
    const char* name;
    std::uint32_t width, height;
    JpegOptions options;
};

// Sizes chosen odd (a partial last MCU row and column) and large enough for several bands.
const BandCase BAND_CASES[] = {
    {"4:2:0, a marker every MCU row", 1001, 755, {.restart_rows = 1}},
    {"4:2:2, every MCU row", 998, 603, {.sampling = JpegSampling::s422, .restart_rows = 1}},
    {"4:4:4, every two MCU rows", 803, 611, {.sampling = JpegSampling::s444, .restart_rows = 2}},
    {"4:4:0, chroma halved down only",
     700,
     589,
     {.sampling = JpegSampling::s440, .restart_rows = 1}},
    {"grayscale", 777, 901, {.colour = JpegColour::gray, .restart_rows = 1}},
    {"Adobe CMYK", 640, 487, {.colour = JpegColour::adobe_cmyk, .restart_rows = 1}},
    // 63 MCUs a row, an interval of 42: every third interval begins a row, the others
    // begin inside one and their markers fall inside bands.
    {"interval of two thirds of a row", 1000, 755, {.restart_mcus = 42}},
    {"interval of a row and a half", 1024, 600, {.restart_mcus = 64 * 3 / 2}},
};

TEST(JpegBands, SameRowsAsTheWholeDecodeAtEveryScale) {
    for (const BandCase& c : BAND_CASES) {
        const std::string file = jpeg_file(patchwork_image(c.width, c.height), c.options);
        for (const unsigned divisor : {1u, 2u, 4u, 8u}) {
            const ImageSize size = scaled(c.width, c.height, divisor);
            std::int32_t want_hr = -1;
            const Rows want = whole(file, divisor, size, &want_hr);
            ASSERT_EQ(want_hr, 0) << c.name;
            // More bands than threads, and fewer.
            for (const std::uint32_t threads : {2u, 64u}) {
                std::int32_t hr = -1;
                const Rows got = in_bands(file, divisor, size, threads, &hr);
                SCOPED_TRACE(testing::Message()
                             << c.name << ", 1/" << divisor << ", " << threads << " threads");
                ASSERT_EQ(hr, 0);
                ASSERT_EQ(got.pixels.size(), want.pixels.size());
                EXPECT_LE(largest_difference(got, want), 1);
            }
        }
    }
}

TEST(JpegBands, WhereAFileCanBeCut) {
    const TestImage image = patchwork_image(1000, 755);  // 63 x 48 MCUs at 4:2:0
    const std::string every_row = jpeg_file(image, {.restart_rows = 1});
    std::string out_of_order = every_row;
    const std::size_t marker = out_of_order.find("\xFF\xD3");
    ASSERT_NE(marker, std::string::npos);
    out_of_order[marker + 1] = '\xD4';
    struct {
        const char* name;
        std::string file;
        std::vector<std::uint32_t> cut_rows;  // empty: cannot be cut
    } cases[] = {
        {"every row", every_row, {}},
        {"every third row", jpeg_file(image, {.restart_rows = 3}), {}},
        {"never on a row boundary", jpeg_file(image, {.restart_mcus = 100}), {}},
        {"no markers", jpeg_file(image), {}},
        {"progressive", jpeg_file(image, {.progressive = true, .restart_rows = 1}), {}},
        {"truncated", every_row.substr(0, every_row.size() / 2), {}},
        {"markers out of sequence", out_of_order, {}},
        {"a marker lost", every_row.substr(0, marker) + every_row.substr(marker + 2), {}},
        {"no end of image", every_row.substr(0, every_row.size() - 2), {}},
    };
    for (std::uint32_t row = 0; row < 48; ++row) cases[0].cut_rows.push_back(row);
    for (std::uint32_t row = 0; row < 48; row += 3) cases[1].cut_rows.push_back(row);
    for (const auto& c : cases) {
        const auto layout = platform::codecs::find_restart_layout(bytes_of(c.file));
        std::vector<std::uint32_t> rows;
        if (layout)
            for (const auto& cut : layout->cuts) rows.push_back(cut.mcu_row);
        EXPECT_EQ(rows, c.cut_rows) << c.name;
    }
}

// A DRI segment before the tables or after them, and EXIF and comments left out of the bands.
TEST(JpegBands, HeaderSegmentsInAnyOrder) {
    const TestImage image = patchwork_image(900, 700);
    const std::string plain = jpeg_file(image, {.exif = exif_block(3, 6), .restart_rows = 1});
    const std::size_t dri = plain.find("\xFF\xDD\x00\x04");
    ASSERT_NE(dri, std::string::npos);
    const std::string segment = plain.substr(dri, 6);
    std::string moved = plain.substr(0, dri) + plain.substr(dri + 6);
    moved.insert(2, segment + std::string("\xFF\xFE\x00\x05hi!", 7));
    for (const std::string& file : {plain, moved}) {
        const auto layout = platform::codecs::find_restart_layout(bytes_of(file));
        ASSERT_TRUE(layout);
        EXPECT_EQ(std::string(layout->header.begin(), layout->header.end()).find("Exif"),
                  std::string::npos);
        const ImageSize size = scaled(900, 700, 2);
        std::int32_t want_hr = -1, hr = -1;
        const Rows want = whole(file, 2, size, &want_hr);
        const Rows got = in_bands(file, 2, size, 8, &hr);
        ASSERT_EQ(hr, 0);
        ASSERT_EQ(want_hr, 0);
        EXPECT_EQ(got.pixels, want.pixels);
    }
}

// Damage inside one band's data is libjpeg-turbo's to handle, as in the whole decode: the
// same rows, the damaged interval included.
TEST(JpegBands, DamagedBandDecodesAsTheWholeFileDoes) {
    const std::string good = jpeg_file(patchwork_image(1001, 755), {.restart_rows = 1});
    const auto layout = platform::codecs::find_restart_layout(bytes_of(good));
    ASSERT_TRUE(layout);
    for (const std::uint8_t junk : {std::uint8_t{0x00}, std::uint8_t{0x5A}}) {
        std::string bad = good;
        // Ten bytes of rubbish a third of the way into MCU row 20's interval.
        const std::size_t from = layout->cuts[20].offset, to = layout->cuts[21].offset - 2;
        std::memset(bad.data() + from + (to - from) / 3, junk, 10);
        for (const unsigned divisor : {1u, 2u}) {
            const ImageSize size = scaled(1001, 755, divisor);
            std::int32_t want_hr = -1, hr = -1;
            const Rows want = whole(bad, divisor, size, &want_hr);
            const Rows got = in_bands(bad, divisor, size, 8, &hr);
            EXPECT_EQ(hr, want_hr);
            EXPECT_EQ(got.pixels, want.pixels) << "1/" << divisor;
        }
    }
}

// Through the codec: a file cut short is refused, whatever the threads.
TEST(JpegBands, TruncatedFileIsBadData) {
    const std::string good = jpeg_file(patchwork_image(1001, 755), {.restart_rows = 1});
    const TempFolder folder;
    const platform::ImagingFactoryPtr factory =
        platform::create_imaging_factory(platform::DecodeUse::on_screen);
    std::int32_t hr = 0;
    const auto decoder = platform::open_image(
        factory.get(), folder.write("cut.jpg", good.substr(0, good.size() / 2)), &hr);
    ASSERT_TRUE(decoder);
    const ImageSize size = scaled(1001, 755, 2);
    std::vector<std::uint8_t> out(std::size_t{size.width} * size.height * 4);
    EXPECT_EQ(platform::decode_frame(*decoder, size, out), platform::IMAGING_BAD_DATA);
}

}  // namespace
