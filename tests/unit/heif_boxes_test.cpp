// The boxes read before a HEIF picture goes straight to the HEVC decoder: a picture or a grid
// that needs no cropping does, its turns read as an orientation, and no cut or spoiled box makes
// the reader look outside the file.

#include "platform/codecs/heif/heif_boxes.h"

#include <gtest/gtest.h>

#include "decode/decode_image.h"
#include "platform/imaging.h"
#include "support/heic_grid.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

using platform::codecs::Bytes;
using platform::codecs::HevcImage;

Bytes bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

bool inside(Bytes part, const std::string& file) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(file.data());
    return part.data() >= begin && part.data() + part.size() <= begin + file.size();
}

// libheif stores each EXIF orientation as irot and imir boxes; read back, they give it again.
TEST(HeifBoxes, TurnsReadAsTheOrientationLibheifWrote) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string heic = heic_file(gradient_image(96, 64), false, orientation);
        if (heic.empty()) GTEST_SKIP() << "no HEVC encoder installed";
        HevcImage image;
        ASSERT_TRUE(find_hevc_image(bytes_of(heic), &image));
        EXPECT_EQ(image.orientation, orientation);
        EXPECT_FALSE(image.grid);
        ASSERT_EQ(image.tiles.size(), 1u);
        const auto& picture = image.tiles[0];
        // Coded as given; the size is the stream's (libheif writes the shown one as ispe).
        EXPECT_EQ(image.size, (platform::ImageSize{96, 64}));
        EXPECT_EQ(picture.size, image.size);
        EXPECT_EQ(picture.length_size, 4u);
        EXPECT_GE(picture.headers.size(), 3u);  // VPS, SPS, PPS
        // The data starts with the length of a slice unit (NAL types 0 to 21).
        ASSERT_GT(picture.data.size(), 5u);
        const std::size_t first = std::size_t{picture.data[0]} << 24 | picture.data[1] << 16 |
                                  picture.data[2] << 8 | picture.data[3];
        EXPECT_LE(first + 4, picture.data.size());
        EXPECT_LE(picture.data[4] >> 1 & 63, 21);
    }
}

TEST(HeifBoxes, GridsGoStraightUnlessCropped) {
    const TestImage image = gradient_image(150, 100);
    const std::string grid = heic_grid_file(image, {});
    if (grid.empty()) GTEST_SKIP() << "no HEVC encoder installed";
    HevcImage read;
    ASSERT_TRUE(find_hevc_image(bytes_of(grid), &read));
    EXPECT_TRUE(read.grid);
    EXPECT_EQ(read.columns, 3u);
    EXPECT_EQ(read.rows, 2u);
    EXPECT_EQ(read.size, (platform::ImageSize{150, 100}));
    ASSERT_EQ(read.tiles.size(), 6u);
    for (const auto& tile : read.tiles) {
        EXPECT_EQ(tile.size, (platform::ImageSize{64, 64}));
        EXPECT_TRUE(inside(tile.data, grid));
    }
    EXPECT_NE(read.tiles[0].data.data(), read.tiles[1].data.data());
    // The clean aperture is libheif's to apply; so are tiles that are no whole 8 x 8 blocks.
    HevcImage unread;
    EXPECT_FALSE(find_hevc_image(bytes_of(heic_grid_file(image, {.clap = true})), &unread));
    EXPECT_FALSE(find_hevc_image(
        bytes_of(heic_grid_file(image, {.tile_width = 76, .tile_height = 52})), &unread));
}

// Every byte of the boxes before the coded data cut off or spoiled: the reader either refuses
// the file (libheif then has its say) or names bytes inside it, and the codec decodes what it
// names or fails cleanly.
TEST(HeifBoxes, CutOrSpoiledBoxesStayInsideTheFile) {
    const std::pair<std::string, std::uint32_t> files[] = {
        {heic_file(gradient_image(96, 64), false), 96},
        {heic_grid_file(gradient_image(100, 50), {.turns = {{false, 1}}}), 100}};
    for (const auto& [heic, long_side] : files) {
        if (heic.empty()) GTEST_SKIP() << "no HEVC encoder installed";
        const std::size_t boxes_end = heic.find("mdat") + 4;
        ASSERT_LT(boxes_end, heic.size());
        TempFolder folder;
        const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
        enum class Spoil { cut, zero, all_ones, plus_one };
        for (std::size_t at = 0; at < boxes_end; ++at)
            for (const Spoil spoil : {Spoil::cut, Spoil::zero, Spoil::all_ones, Spoil::plus_one}) {
                std::string file = heic;
                switch (spoil) {
                    case Spoil::cut:
                        file.resize(at);
                        break;
                    case Spoil::zero:
                        file[at] = 0;
                        break;
                    case Spoil::all_ones:
                        file[at] = static_cast<char>(0xFF);
                        break;
                    case Spoil::plus_one:
                        ++file[at];
                        break;
                }
                HevcImage image;
                if (!find_hevc_image(bytes_of(file), &image)) continue;
                SCOPED_TRACE(testing::Message() << "byte " << at << " spoiled " << int(spoil));
                for (const auto& tile : image.tiles) {
                    ASSERT_TRUE(inside(tile.data, file));
                    for (const Bytes header : tile.headers) ASSERT_TRUE(inside(header, file));
                }
                std::int32_t hr = 0;
                const auto pixels = decode_image(factory.get(), folder.write("m.heic", file),
                                                 0x20000000, 0, 0, &hr, nullptr);
                // Turned or not, the picture's long side is the same.
                if (pixels) {
                    EXPECT_EQ(std::max(pixels->width, pixels->height), long_side);
                }
            }
    }
}

}  // namespace
