// Embedded colour profiles: every format's profile reaches the decoder, pixels come out in the
// display's colours as Little CMS computes them, and a bad profile never costs the picture.

#include "decode/colour_conversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <tuple>

#include "decode/decode_image.h"
#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;
const JpegOptions BEST{.quality = 100, .progressive = false, .colour = JpegColour::rgb, .exif = {}};
constexpr Bgra PURE_RED{0, 0, 255}, MID_RED{60, 80, 200}, MID_GREEN{70, 170, 60};

std::mutex g_log_mutex;
std::vector<std::string> g_log;
void remember(std::string_view line) {
    const std::lock_guard lock(g_log_mutex);
    g_log.emplace_back(line);
}

struct ColourTest : ::testing::Test {
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    TempFolder folder;

    void SetUp() override {
        set_colour_log(remember);
        const std::lock_guard lock(g_log_mutex);
        g_log.clear();
    }
    void TearDown() override {
        set_display_colour_profile({});
        set_colour_log(nullptr);
    }

    // The pixel at the centre of the decoded file.
    Bgra decode(const std::string& bytes, ColourTarget target = ColourTarget::display) {
        std::int32_t hr = 0;
        const auto pixels = decode_image(factory.get(), folder.write("file", bytes), LIMIT, 0, 0,
                                         &hr, nullptr, nullptr, target);
        EXPECT_TRUE(pixels) << std::hex << hr;
        if (!pixels) return {};
        const std::uint8_t* p =
            &pixels->data[(std::size_t{pixels->height / 2} * pixels->width + pixels->width / 2) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

void expect_near(Bgra seen, Bgra wanted, int tolerance, const std::string& what) {
    EXPECT_NEAR(seen.b, wanted.b, tolerance) << what;
    EXPECT_NEAR(seen.g, wanted.g, tolerance) << what;
    EXPECT_NEAR(seen.r, wanted.r, tolerance) << what;
    EXPECT_EQ(seen.a, wanted.a) << what;
}

using Writer = std::function<std::string(const TestImage&, const std::string& icc)>;

struct FormatCase {
    const char* name;
    Writer write;  // with the profile, or without it for an empty one
};

const FormatCase FORMATS[] = {
    {"jpeg",
     [](const TestImage& image, const std::string& icc) {
         const std::string plain = jpeg_file(image, BEST);
         return icc.empty() ? plain : with_jpeg_icc(plain, icc, 65519);
     }},
    {"jpeg in parts, out of order",
     [](const TestImage& image, const std::string& icc) {
         const std::string plain = jpeg_file(image, BEST);
         const std::size_t part = (icc.size() + 2) / 3;
         return icc.empty() ? plain : with_jpeg_icc(plain, icc, part, "\3\1\2");
     }},
    {"png iCCP",
     [](const TestImage& image, const std::string& icc) {
         const std::string plain = png_file(image);
         return icc.empty() ? plain : with_png_chunk(plain, "iCCP", iccp_chunk_data(icc));
     }},
    {"webp ICCP",
     [](const TestImage& image, const std::string& icc) {
         const std::string plain = webp_file(image);
         return icc.empty() ? plain : with_webp_icc(plain, icc);
     }},
    {"tiff tag 34675",
     [](const TestImage& image, const std::string& icc) { return tiff_file({image}, 0, icc); }},
    {"avif colr prof",
     [](const TestImage& image, const std::string& icc) {
         return avif_with_colour(image, icc.empty() ? icc_profile(TestSpace::srgb) : icc);
     }},
};

TEST_F(ColourTest, EveryFormatConvertsItsProfileToSrgbAsLittleCmsDoes) {
    struct Space {
        TestSpace space;
        Bgra colour;
    };
    for (const FormatCase& format : FORMATS) {
        for (const Space& s : {Space{TestSpace::display_p3, PURE_RED},
                               Space{TestSpace::display_p3, MID_RED},
                               Space{TestSpace::adobe_rgb, MID_GREEN}}) {
            const TestImage image = solid_image(16, 16, s.colour);
            const std::string tagged = format.write(image, icc_profile(s.space));
            if (tagged.empty()) continue;  // no AVIF encoder here
            const Bgra before = decode(format.write(image, {}));
            const Bgra after = decode(tagged);
            expect_near(after, lcms_convert(s.space, TestSpace::srgb, before), 1, format.name);
        }
    }
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ColourTest, NumbersInsteadOfAProfile) {
    const TestImage image = solid_image(16, 16, MID_RED);
    const std::string png = png_file(image);
    const Bgra before = decode(png);
    // gAMA alone keeps sRGB's primaries; iCCP outranks sRGB, which outranks gAMA and cHRM; a
    // chunk that makes no sense is passed over.
    for (const PngColourCase& c : png_colour_cases(png)) {
        const Bgra wanted =
            c.space == TestSpace::srgb ? before : lcms_convert(c.space, TestSpace::srgb, before);
        expect_near(decode(c.file), wanted, c.space == TestSpace::srgb ? 0 : 1, c.name);
    }
    // nclx: SMPTE EG 432 primaries (Display P3), sRGB transfer.
    const std::string nclx = avif_with_colour(image, {}, 12, 13);
    if (!nclx.empty())
        expect_near(decode(nclx), lcms_convert(TestSpace::display_p3, TestSpace::srgb, before), 1,
                    "avif nclx P3");
}

TEST_F(ColourTest, AGreyProfileGoesThroughLittleCmsItself) {
    // No matrix/shaper pair: the conversion is Little CMS's own per-pixel transform.
    const TestImage image = solid_image(16, 16, {128, 128, 128});
    const std::string icc = icc_profile(TestSpace::grey_linear);
    const PngOptions grey_png{.kind = PngKind::gray8, .interlaced = false, .exif = {}};
    const JpegOptions grey_jpeg{.quality = 100, .progressive = false, .colour = JpegColour::gray,
                                .exif = {}};
    const std::string png = png_file(image, grey_png), jpeg = jpeg_file(image, grey_jpeg);
    for (const auto& [name, plain, tagged] :
         {std::tuple{"png", png, with_png_chunk(png, "iCCP", iccp_chunk_data(icc))},
          std::tuple{"jpeg", jpeg, with_jpeg_icc(jpeg, icc, 65519)}}) {
        const Bgra before = decode(plain);
        const Bgra wanted = lcms_convert(TestSpace::grey_linear, TestSpace::srgb, before);
        ASSERT_GT(wanted.g, before.g + 40) << "linear grey is lighter in sRGB";
        expect_near(decode(tagged), wanted, 1, name);
    }
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ColourTest, ExifColourSpaceStandsInForAMissingProfile) {
    const TestImage image = solid_image(16, 16, MID_GREEN);
    const Bgra before = decode(jpeg_file(image, BEST));
    const std::string p3 = icc_profile(TestSpace::display_p3);
    struct Case {
        const char* name;
        std::uint16_t space;
        std::string icc;
        Bgra wanted;
    };
    for (const Case& c :
         {Case{"Adobe RGB", 2, {}, lcms_convert(TestSpace::adobe_rgb, TestSpace::srgb, before)},
          Case{"sRGB", 1, {}, before},
          Case{"uncalibrated", 0xFFFF, {}, before},
          Case{"a profile wins", 2, p3, lcms_convert(TestSpace::display_p3, TestSpace::srgb, before)}}) {
        JpegOptions options = BEST;
        options.exif = exif_colour_space_block(c.space);
        std::string jpeg = jpeg_file(image, options);
        // The profile's APP2 goes first, before the EXIF APP1.
        if (!c.icc.empty()) jpeg = with_jpeg_icc(jpeg, c.icc, 65519);
        expect_near(decode(jpeg), c.wanted, 1, c.name);
    }
}

TEST_F(ColourTest, SrgbTaggedPicturesAreUnchanged) {
    const TestImage image = solid_image(16, 16, MID_RED);
    const std::string jpeg = jpeg_file(image, BEST);
    const std::string png = png_file(image);
    const Bgra jpeg_before = decode(jpeg), png_before = decode(png);
    expect_near(decode(with_jpeg_icc(jpeg, icc_profile(TestSpace::srgb), 65519)), jpeg_before, 0,
                "jpeg sRGB profile");
    expect_near(decode(with_png_chunk(png, "sRGB", std::string(1, '\0'))), png_before, 0,
                "png sRGB chunk");
}

TEST_F(ColourTest, AnUnusableProfileLeavesThePixelsAndLogsOneLine) {
    const TestImage image = solid_image(16, 16, MID_RED);
    const std::string jpeg = jpeg_file(image, BEST);
    const Bgra before = decode(jpeg);
    std::string garbage = icc_profile(TestSpace::display_p3);
    for (std::size_t i = 128; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7);
    const std::string p3 = icc_profile(TestSpace::display_p3);
    const std::size_t part = (p3.size() + 2) / 3;
    for (const auto& [name, bytes] :
         {std::pair<const char*, std::string>{"scrambled tags", with_jpeg_icc(jpeg, garbage, 65519)},
          {"part 2 of 3 missing", with_jpeg_icc(jpeg, p3, part, "\1\3")},
          {"cut short", with_jpeg_icc(jpeg, p3.substr(0, 100), 65519)}}) {
        g_log.clear();
        expect_near(decode(bytes), before, 0, name);
        ASSERT_EQ(g_log.size(), 1u) << name;
        EXPECT_EQ(g_log[0].rfind("colour: profile unusable, pixels left unconverted ", 0), 0u)
            << g_log[0];
    }
}

TEST_F(ColourTest, TheDisplayProfileIsTheTargetButNotForTheClipboard) {
    const TestImage image = solid_image(16, 16, MID_RED);
    const std::string png = png_file(image);
    const std::string tagged =
        with_png_chunk(png, "iCCP", iccp_chunk_data(icc_profile(TestSpace::display_p3)));
    const Bgra before = decode(png);
    const std::string display = icc_profile(TestSpace::wide_gamma);
    set_display_colour_profile({display.begin(), display.end()});
    expect_near(decode(tagged), lcms_convert(TestSpace::display_p3, TestSpace::wide_gamma, before),
                1, "P3 on the display");
    expect_near(decode(tagged, ColourTarget::srgb),
                lcms_convert(TestSpace::display_p3, TestSpace::srgb, before), 1, "P3 to sRGB");
    expect_near(decode(png), before, 0, "untagged stays");
}

TEST_F(ColourTest, TranslucentPixelsConvertTheirStraightColour) {
    const Bgra straight{60, 80, 200, 128};
    const std::string png = with_png_chunk(png_file(solid_image(4, 4, straight)), "iCCP",
                                           iccp_chunk_data(icc_profile(TestSpace::display_p3)));
    const Bgra converted = lcms_convert(TestSpace::display_p3, TestSpace::srgb, straight);
    const auto premultiplied = [](std::uint8_t c) {
        return static_cast<std::uint8_t>((c * 128 + 127) / 255);
    };
    expect_near(decode(png),
                {premultiplied(converted.b), premultiplied(converted.g), premultiplied(converted.r),
                 128},
                1, "half transparent");
}

TEST_F(ColourTest, ThumbnailsAreConvertedToo) {
    const TestImage image = solid_image(300, 200, MID_RED);
    const std::string jpeg = jpeg_file(image, BEST);
    const std::string path =
        folder.write("t.jpg", with_jpeg_icc(jpeg, icc_profile(TestSpace::display_p3), 65519));
    const Bgra before = decode(jpeg);
    const auto thumbnail = decode_thumbnail(factory.get(), path, 68);
    ASSERT_TRUE(thumbnail);
    const std::uint8_t* p = &thumbnail->data[(std::size_t{20} * thumbnail->width + 30) * 4];
    expect_near({p[0], p[1], p[2], p[3]},
                lcms_convert(TestSpace::display_p3, TestSpace::srgb, before), 1, "thumbnail");
}

}  // namespace
