// Colours on Windows: WIC hands the embedded profile (or the EXIF colour space) to the portable
// decoder, which converts through Little CMS as on Linux; a bad profile never costs the picture.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "decode/colour_conversion.h"
#include "decode/decode_image.h"
#include "platform/window.h"
#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

// After the program's headers: it turns the window seam's constant names into macros.
#include <windows.h>

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;
constexpr Bgra MID_RED{60, 80, 200}, MID_GREEN{70, 170, 60};

std::mutex g_log_mutex;
std::vector<std::string> g_log;
void remember(std::string_view line) {
    const std::lock_guard lock(g_log_mutex);
    g_log.emplace_back(line);
}

struct WicColour : testing::Test {
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    TempFolder folder;

    void SetUp() override { set_colour_log(remember); }
    void TearDown() override {
        set_display_colour_profile({});
        set_colour_log(nullptr);
    }

    // The pixel at the centre of the decoded file.
    Bgra decode(const std::string& name, const std::string& bytes) {
        std::int32_t hr = 0;
        const auto pixels = decode_image(factory.get(), folder.write(name, bytes), LIMIT, 0, 0, &hr,
                                         nullptr);
        EXPECT_TRUE(pixels) << name << std::hex << " hr " << hr;
        if (!pixels) return {};
        const std::uint8_t* p =
            &pixels->data[(std::size_t{pixels->height / 2} * pixels->width + pixels->width / 2) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

void expect_near(Bgra seen, Bgra wanted, int tolerance, const std::string& what) {
    EXPECT_NEAR(seen.r, wanted.r, tolerance) << what;
    EXPECT_NEAR(seen.g, wanted.g, tolerance) << what;
    EXPECT_NEAR(seen.b, wanted.b, tolerance) << what;
    EXPECT_EQ(seen.a, wanted.a) << what;
}

std::string with_png_icc(const std::string& png, const std::string& icc) {
    return with_png_chunk(png, "iCCP", iccp_chunk_data(icc));
}
std::string with_jpeg_profile(const std::string& jpeg, const std::string& icc) {
    return with_jpeg_icc(jpeg, icc, 65519);
}

TEST_F(WicColour, EmbeddedProfilesConvertToSrgbAsLittleCmsDoes) {
    struct Case {
        const char* name;
        std::string (*plain)(const TestImage&);
        std::string (*tag)(const std::string& file, const std::string& icc);
        TestSpace space;
        Bgra colour;
    };
    const auto png = [](const TestImage& i) { return png_file(i); };
    const auto jpeg = [](const TestImage& i) { return jpeg_file(i); };
    for (const Case& c : {Case{"p3.png", png, with_png_icc, TestSpace::display_p3, MID_RED},
                          Case{"adobe.png", png, with_png_icc, TestSpace::adobe_rgb, MID_GREEN},
                          Case{"p3.jpg", jpeg, with_jpeg_profile, TestSpace::display_p3, MID_RED},
                          Case{"adobe.jpg", jpeg, with_jpeg_profile, TestSpace::adobe_rgb, MID_GREEN},
                          Case{"srgb.png", png, with_png_icc, TestSpace::srgb, MID_RED},
                          Case{"srgb.jpg", jpeg, with_jpeg_profile, TestSpace::srgb, MID_RED}}) {
        const std::string plain = c.plain(solid_image(16, 16, c.colour));
        const Bgra before = decode(std::string("plain-") + c.name, plain);
        const Bgra after = decode(c.name, c.tag(plain, icc_profile(c.space)));
        // sRGB-tagged pictures are left exactly as decoded.
        if (c.space == TestSpace::srgb)
            expect_near(after, before, 0, c.name);
        else
            expect_near(after, lcms_convert(c.space, TestSpace::srgb, before), 1, c.name);
    }
    EXPECT_TRUE(g_log.empty()) << g_log.front();
}

TEST_F(WicColour, PngColourChunksGiveThePixelsLinuxGives) {
    const std::string png = png_file(solid_image(16, 16, MID_RED));
    const Bgra before = decode("plain.png", png);
    for (const PngColourCase& c : png_colour_cases(png)) {
        const Bgra wanted =
            c.space == TestSpace::srgb ? before : lcms_convert(c.space, TestSpace::srgb, before);
        expect_near(decode("chunks.png", c.file), wanted, c.space == TestSpace::srgb ? 0 : 1,
                    c.name);
    }
    EXPECT_TRUE(g_log.empty()) << g_log.front();
}

TEST_F(WicColour, ExifColourSpaceStandsInForAMissingProfile) {
    const TestImage image = solid_image(16, 16, MID_GREEN);
    const Bgra before = decode("plain.jpg", jpeg_file(image));
    for (const auto& [space, wanted] :
         {std::pair{std::uint16_t{2}, lcms_convert(TestSpace::adobe_rgb, TestSpace::srgb, before)},
          std::pair{std::uint16_t{1}, before}}) {
        JpegOptions options;
        options.exif = exif_colour_space_block(space);
        expect_near(decode("exif.jpg", jpeg_file(image, options)), wanted, 1,
                    "EXIF colour space " + std::to_string(space));
    }
}

TEST_F(WicColour, AnUnusableProfileLeavesThePixelsAndLogsOneLine) {
    const TestImage image = solid_image(16, 16, MID_RED);
    const std::string jpeg = jpeg_file(image);
    std::string scrambled = icc_profile(TestSpace::display_p3);
    for (std::size_t i = 128; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(i * 7);
    const std::string cut = icc_profile(TestSpace::display_p3).substr(0, 100);
    struct Case {
        const char* name;
        std::string plain, tagged;
    };
    for (const Case& c : {Case{"scrambled.jpg", jpeg, with_jpeg_profile(jpeg, scrambled)},
                          Case{"cut.jpg", jpeg, with_jpeg_profile(jpeg, cut)}}) {
        const Bgra before = decode(std::string("plain-") + c.name, c.plain);
        {
            const std::lock_guard lock(g_log_mutex);
            g_log.clear();
        }
        expect_near(decode(c.name, c.tagged), before, 0, c.name);
        ASSERT_EQ(g_log.size(), 1u) << c.name;
        EXPECT_EQ(g_log[0].rfind("colour: profile unusable, pixels left unconverted ", 0), 0u)
            << g_log[0];
    }
}

TEST_F(WicColour, TheDisplayProfileComesFromWindowsColourManagement) {
    // Wine names its own sRGB profile for a display nobody profiled; a P3 picture then shows as
    // it does on an sRGB display.
    const std::vector<std::uint8_t> display = platform::display_colour_profile();
    ASSERT_GT(display.size(), 128u);
    EXPECT_EQ(std::string(display.begin() + 36, display.begin() + 40), "acsp");
    set_display_colour_profile(display);
    const std::string png = png_file(solid_image(16, 16, MID_RED));
    const Bgra before = decode("plain.png", png);
    expect_near(decode("p3.png", with_png_icc(png, icc_profile(TestSpace::display_p3))),
                lcms_convert(TestSpace::display_p3, TestSpace::srgb, before), 1, "P3 on the display");
}

// Choosing another profile for a display sends programs nothing: the window hears of it as
// WM_DISPLAYCHANGE, as on Linux when _ICC_PROFILE changes.
int g_display_changes = 0;
LRESULT count_display_changes(platform::WindowHandle window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
    if (message == WM_DISPLAYCHANGE) ++g_display_changes;
    return platform::default_window_proc(window, message, wparam, lparam);
}

bool pump_until_display_change() {
    const ULONGLONG until = GetTickCount64() + 10000;
    while (g_display_changes == 0 && GetTickCount64() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
    return g_display_changes > 0;
}

TEST(DisplayProfile, AnAssociationChangeArrivesAsDisplayChange) {
    ASSERT_TRUE(platform::register_window_class({"ProfileWatchTest", count_display_changes}));
    const platform::WindowHandle window =
        platform::create_window("ProfileWatchTest", "", 0, {0, 0, 100, 100});
    ASSERT_TRUE(window);
    const wchar_t* key =
        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ProfileAssociations\\Display";
    const wchar_t profile[] = L"Display P3.icc\0";
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change);  // the watch is armed again after each
        g_display_changes = 0;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"TavrelWatchTest", REG_MULTI_SZ, profile,
                                  sizeof profile),
                  ERROR_SUCCESS);
        EXPECT_TRUE(pump_until_display_change());
        g_display_changes = 0;
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"TavrelWatchTest");
        EXPECT_TRUE(pump_until_display_change());
    }
    platform::destroy_window(window);
}

}  // namespace
