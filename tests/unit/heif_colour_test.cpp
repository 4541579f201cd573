// The colr box of a HEIF's primary picture read from the file's bytes, as Windows does where WIC
// gives no colour context: the same description the Linux codec gives through libheif.

#include "platform/codecs/heif_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging.h"
#include "support/temp_folder.h"
#ifndef _WIN32
#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#endif

namespace {

using platform::ColourProfile;

std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

std::string box(const char* type, const std::string& body) {
    return be(body.size() + 8, 4) + type + body;
}

std::string nclx(std::uint16_t primaries, std::uint16_t transfer) {
    return box("colr", "nclx" + be(primaries, 2) + be(transfer, 2) + be(1, 2) + be(0x80, 1));
}

// ftyp, then meta with picture 1 as primary and the properties `ipco` in that order, of which
// item `owner` has the 1-based `indexes` (0x80 marks one essential); then some image data.
std::string heif(const std::vector<std::string>& ipco, std::vector<std::uint8_t> indexes,
                 std::uint16_t owner = 1) {
    std::string associations = be(owner, 2) + be(indexes.size(), 1);
    for (std::uint8_t index : indexes) associations += static_cast<char>(index);
    std::string properties;
    for (const std::string& p : ipco) properties += p;
    const std::string ipma = box("ipma", be(0, 4) + be(1, 4) + associations);
    const std::string meta =
        box("meta", be(0, 4) + box("hdlr", be(0, 4) + be(0, 4) + "pict" + std::string(13, '\0')) +
                        box("pitm", be(0, 4) + be(1, 2)) +
                        box("iprp", box("ipco", properties) + ipma));
    return box("ftyp", "heic" + be(0, 4) + "mif1heic") + meta + box("mdat", std::string(64, 'x'));
}

ColourProfile read(const std::string& file) {
    return platform::codecs::read_heif_colour(
        {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
}

const std::string ispe = box("ispe", be(0, 4) + be(64, 4) + be(48, 4));
const std::string icc = box("colr", "prof" + std::string("a profile's bytes"));

TEST(HeifColour, ThePrimaryPicturesColrBoxSaysTheColours) {
    ColourProfile p3;
    p3.kind = ColourProfile::Kind::numbers;
    p3.curve = platform::ToneCurve::srgb;
    p3.chromaticities = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    ColourProfile bt2020_gamma = p3;
    bt2020_gamma.curve = platform::ToneCurve::power;
    bt2020_gamma.exponent = 2.2;
    bt2020_gamma.chromaticities = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
    ColourProfile srgb;
    srgb.kind = ColourProfile::Kind::srgb;
    ColourProfile profile;
    profile.kind = ColourProfile::Kind::icc;
    const std::string profile_bytes = "a profile's bytes";
    profile.icc.assign(profile_bytes.begin(), profile_bytes.end());
    struct Case {
        const char* name;
        std::string file;
        ColourProfile expected;
    };
    const Case cases[] = {
        {"BT.709 primaries, sRGB curve", heif({ispe, nclx(1, 13)}, {1, 0x82}), srgb},
        {"Display P3", heif({nclx(12, 13), ispe}, {2, 1}), p3},
        {"BT.2020 with a 2.2 power", heif({ispe, nclx(9, 4)}, {1, 2}), bt2020_gamma},
        {"PQ: no curve we draw", heif({ispe, nclx(9, 16)}, {1, 2}), {}},
        {"unspecified primaries", heif({ispe, nclx(2, 13)}, {1, 2}), {}},
        {"a profile", heif({ispe, icc}, {1, 2}), profile},
        {"a profile outranks code points", heif({nclx(12, 13), ispe, icc}, {1, 2, 3}), profile},
        {"colr of another picture", heif({ispe, nclx(12, 13)}, {1, 2}, 7), {}},
        {"colr listed but not assigned", heif({ispe, nclx(12, 13)}, {1}), {}},
        {"index past the list", heif({ispe}, {1, 9}), {}},
        {"no meta box", box("ftyp", "heic") + box("mdat", "x"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.file), c.expected) << c.name;
}

TEST(HeifColour, OnlyTheHeadIsNeededAndACutMetaBoxSaysNothing) {
    const std::string file = heif({ispe, nclx(1, 13)}, {1, 2});
    const std::size_t mdat = file.find("mdat") - 4;
    // Windows reads the first bytes only: the image data after meta may be cut anywhere.
    EXPECT_EQ(read(file.substr(0, mdat + 10)).kind, ColourProfile::Kind::srgb);
    for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{30}, mdat - 1})
        EXPECT_EQ(read(file.substr(0, cut)).kind, ColourProfile::Kind::none) << cut;
}

#ifndef _WIN32
// The code points as libheif writes and reads them: both platforms describe a file alike.
TEST(HeifColour, AgreesWithLibheifOnTheFilesItWrites) {
    const TestImage image = solid_image(16, 16, {90, 140, 200});
    TempFolder folder;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    for (const auto& [primaries, transfer] :
         {std::pair{1, 13}, {12, 13}, {9, 1}, {5, 4}, {1, 8}, {11, 13}}) {
        SCOPED_TRACE(testing::Message() << primaries << "/" << transfer);
        const std::string file = avif_with_colour(image, {}, static_cast<std::uint16_t>(primaries),
                                                  static_cast<std::uint16_t>(transfer));
        if (file.empty()) GTEST_SKIP() << "no AVIF encoder";
        std::int32_t hr = -1;
        const platform::ImageDecoderPtr decoder =
            platform::open_image(factory.get(), folder.write("c.avif", file), &hr);
        ASSERT_TRUE(decoder) << hr;
        const ColourProfile& linux_colour = platform::colour_profile(*decoder);
        ColourProfile ours = read(file);
        EXPECT_EQ(ours.kind, linux_colour.kind);
        EXPECT_EQ(ours.curve, linux_colour.curve);
        EXPECT_EQ(ours.exponent, linux_colour.exponent);
        // libheif keeps the primaries as floats.
        const double* a = &ours.chromaticities.white_x;
        const double* b = &linux_colour.chromaticities.white_x;
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(a[i], b[i], 1e-4) << i;
    }
}
#endif

}  // namespace
