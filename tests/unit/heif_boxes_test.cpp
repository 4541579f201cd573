// The boxes read before a HEIF picture goes straight to the HEVC decoder: only a picture that
// needs no turning does, and no cut or spoiled box makes the reader look outside the file.

#include "platform/codecs/heif/heif_boxes.h"

#include <gtest/gtest.h>

#include "decode/decode_image.h"
#include "platform/imaging.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

using platform::codecs::Bytes;
using platform::codecs::PlainHevcPicture;

Bytes bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

bool inside(Bytes part, const std::string& file) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(file.data());
    return part.data() >= begin && part.data() + part.size() <= begin + file.size();
}

TEST(HeifBoxes, OnlyAPictureThatNeedsNoTurningGoesStraightToTheDecoder) {
    struct Case {
        const char* what;
        int orientation;
        bool plain;
    };
    const Case cases[] = {
        {"as coded", 1, true},
        {"mirrored", 2, false},
        {"turned half round", 3, false},
        {"turned a quarter", 6, false},
    };
    // (libheif stores a picture less than 64 high or with sides of odd sizes as a grid of one
    // tile, which is not plain either.)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string heic = heic_file(gradient_image(96, 64), false, c.orientation);
        if (heic.empty()) GTEST_SKIP() << "no HEVC encoder installed";
        PlainHevcPicture picture;
        ASSERT_EQ(find_plain_hevc_picture(bytes_of(heic), &picture), c.plain);
        if (!c.plain) continue;
        EXPECT_EQ(picture.size, (platform::ImageSize{96, 64}));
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

// Every byte of the boxes before the coded data cut off or spoiled: the reader either refuses
// the file (libheif then has its say) or names bytes inside it, and the codec decodes what it
// names or fails cleanly.
TEST(HeifBoxes, CutOrSpoiledBoxesStayInsideTheFile) {
    const std::string heic = heic_file(gradient_image(96, 64), false);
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
            PlainHevcPicture picture;
            if (!find_plain_hevc_picture(bytes_of(file), &picture)) continue;
            SCOPED_TRACE(testing::Message() << "byte " << at << " spoiled " << int(spoil));
            ASSERT_TRUE(inside(picture.data, file));
            for (const Bytes header : picture.headers) ASSERT_TRUE(inside(header, file));
            std::int32_t hr = 0;
            const auto pixels = decode_image(factory.get(), folder.write("m.heic", file),
                                             0x20000000, 0, 0, &hr, nullptr);
            if (pixels) {
                EXPECT_EQ(pixels->width, 96u);
            }
        }
}

}  // namespace
