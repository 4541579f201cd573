// tavrel.exe under Wine beyond the first picture: stepping through a folder with preloads, an
// animated GIF, the filmstrip, and Ctrl+C read back by a Windows program.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/little_endian.h"
#include "support/photo_exif.h"
#include "support/temp_folder.h"
#include "support/wine_viewer.h"
#include "support/xvfb_session.h"

namespace {

constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

int brightness(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF));
}

using WineViewer = WineViewerTest;

void expect_centre(XvfbSession& session, std::uint32_t colour) {
    std::uint32_t seen = 0;
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(seen = pixel_at(session, centre_x, centre_y), colour); }, 5s))
        << std::hex << "centre is " << seen << " not " << colour;
}

TEST_F(WineViewer, ArrowsWalkTheFolderInNaturalOrderFromThePreloads) {
    const std::vector<NamedPicture> files = natural_order_pictures();
    for (const NamedPicture& f : files) temp.write(f.name, f.bytes);
    temp.write("notes.txt", "not a picture");
    ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.file("img1.png"))}));
    ASSERT_TRUE(wait_for_log(log, "first_render_ms=", 0, 30s));
    EXPECT_TRUE(wait_for_log(log, "scan: count=5 index=0 "));
    expect_centre(session, files[0].colour);

    // Each step waits for the next file's preload first, so that the step is served from it.
    struct Step {
        const char* key;
        std::size_t shown;
        const char* nav;
    };
    const std::vector<Step> steps = {
        {"Right", 1, "nav: next idx=1 "}, {"Right", 2, "nav: next idx=2 "},
        {"Right", 3, "nav: next idx=3 "}, {"Right", 4, "nav: next idx=4 "},
        {"Left", 3, "nav: prev idx=3 "},  {"Left", 2, "nav: prev idx=2 "}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.nav);
        const std::string path = windows_path(temp.file(files[step.shown].name));
        EXPECT_TRUE(wait_until([&] {
            for (const std::string& message : log_messages(log))
                if (message.starts_with("preload: done ") && message.ends_with(" " + path))
                    return true;
            return false;
        })) << "never preloaded";
        const std::size_t from = log_messages(log).size();
        press_key(session, window, step.key);
        auto nav = wait_for_log(log, "nav: ", from);
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav->message.starts_with(step.nav)) << nav->message;
        auto lookup = wait_for_log(log, "cache: ", from, 0ms);
        ASSERT_TRUE(lookup);
        EXPECT_EQ(lookup->message, "cache: hit " + path);
        expect_centre(session, files[step.shown].colour);
    }
}

TEST_F(WineViewer, AnimatedGifPlaysItsFramesAndLoops) {
    // Three 200 x 100 frames of 300 ms; the third covers only the right half, so the second shows
    // through on the left.
    const std::string gif = animated_gif_file(200, 100,
                                              {{solid_image(200, 100, {0, 0, 255}), 0, 0, 30},
                                               {solid_image(200, 100, {0, 255, 0}), 0, 0, 30},
                                               {solid_image(100, 100, {255, 0, 0}), 100, 0, 30}});
    ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.write("spin.gif", gif))}));
    auto started = wait_for_log(log, "anim: ", 0, 30s);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->message, "anim: frames=3 first_delay_ms=300");

    // Shown 1:1 in the middle: its right half at x 640..740, its left half at 540..640. The
    // screen is watched for three loops; what it shows, repeats left out, must be the frames in
    // their order, round and round.
    const int right = centre_x + 50, left = centre_x - 50;
    struct Shown {
        std::uint32_t right, left;
        bool operator==(const Shown&) const = default;
    };
    const std::vector<Shown> cycle = {
        {0xFF0000, 0xFF0000}, {0x00FF00, 0x00FF00}, {0x0000FF, 0x00FF00}};
    std::vector<std::size_t> seen;  // indexes into cycle
    wait_until(
        [&] {
            const Shown now{pixel_at(session, right, centre_y), pixel_at(session, left, centre_y)};
            for (std::size_t i = 0; i < cycle.size(); ++i)
                if (near_colour(now.right, cycle[i].right) &&
                    near_colour(now.left, cycle[i].left) && (seen.empty() || seen.back() != i))
                    seen.push_back(i);
            return seen.size() >= 10;
        },
        15s);
    ASSERT_GE(seen.size(), 10u) << "the frames did not keep changing";
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (seen[i - 1] + 1) % cycle.size()) << "out of order at " << i;
}

TEST_F(WineViewer, FilmstripAppearsAtTheBottomEdgeAndOpensTheClickedCell) {
    constexpr std::uint32_t first = 0x3060C0, second = 0xC06030;
    // As large as the screen, so that the picture fills the window at Fit.
    temp.write("a.png", png_file(solid_image(1280, 800, bgra_of(first))));
    temp.write("b.png", png_file(solid_image(1280, 800, bgra_of(second))));
    temp.write("c.png", png_file(solid_image(1280, 800, {0x30, 0xC0, 0x30})));
    ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.file("a.png"))}));
    ASSERT_TRUE(wait_for_log(log, "first_render_ms=", 0, 30s));
    ASSERT_TRUE(wait_for_log(log, "scan: count=3 "));
    const int bottom = 799;
    // Left of the empty slot before the first file: only the strip's background is there.
    const int background_x = centre_x - 250;
    std::uint32_t before = 0;
    EXPECT_TRUE(wait_until([&] {
        before = pixel_at(session, background_x, bottom - 10);
        return near_colour(before, first);
    })) << std::hex
        << before;

    move_pointer(session, centre_x, centre_y);
    move_pointer(session, centre_x, bottom);
    ASSERT_TRUE(wait_for_log(log, "filmstrip: show"));
    EXPECT_TRUE(wait_for_log(log, "filmstrip: info a.png (1280 x 800)     1 / 3"));
    EXPECT_TRUE(wait_for_log(log, "filmstrip: geometry start=0 count=2 "));
    EXPECT_TRUE(wait_until(
        [&] {
            return brightness(pixel_at(session, background_x, bottom - 10)) <
                   brightness(before) * 2 / 3;
        },
        5s))
        << "the strip's band is not darker";
    save_png(capture(session, {0, 640, 1280, 160}), screenshot_path("filmstrip.png"));

    // The cell right of the centre holds the next file.
    click(session, centre_x + 98, bottom - 40, 1);
    EXPECT_TRUE(wait_for_log(log, "filmstrip: info b.png (1280 x 800)     2 / 3"));
    expect_centre(session, second);
}

// Straight BGRA, top row first, of a CF_DIB block as the viewer places it: BITMAPINFOHEADER,
// 32 bits, BI_RGB, bottom-up rows. Empty for anything else.
TestImage decode_dib(const std::string& bytes) {
    if (bytes.size() < 40 || get32(bytes, 0) != 40) return {};
    const auto height = static_cast<std::int32_t>(get32(bytes, 8));
    const bool format_ok =
        (get32(bytes, 12) & 0xFFFF) == 1 && get32(bytes, 12) >> 16 == 32 && get32(bytes, 16) == 0;
    if (!format_ok || height <= 0) return {};
    TestImage out{get32(bytes, 4), static_cast<std::uint32_t>(height), {}};
    const std::size_t row = std::size_t{out.width} * 4;
    if (bytes.size() < 40 + row * out.height) return {};
    out.bgra.resize(row * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.at(0, y), bytes.data() + 40 + (out.height - 1 - y) * row, row);
    return out;
}

// The image turned a quarter clockwise.
TestImage turned_clockwise(const TestImage& in) {
    TestImage out{in.height, in.width, std::vector<std::uint8_t>(in.bgra.size())};
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x)
            std::memcpy(out.at(in.height - 1 - y, x), in.at(x, y), 4);
    return out;
}

// Ctrl+C, then another Windows program opens the clipboard: the picture as shown (EXIF
// orientation and the user's rotation applied, alpha kept) and the file's wide path.
TEST_F(WineViewer, CtrlCPlacesThePictureAsShownAndThePathForWindowsPrograms) {
    TestImage with_alpha = quadrant_image(4, 2);
    with_alpha.at(3, 1)[3] = 128;  // half-transparent white: straight alpha comes back exactly
    const TestImage photo = quadrant_image(64, 32);
    struct Case {
        const char* name;
        std::string bytes;
        const char* keys;  // before the copy
        TestImage shown;
        int tolerance;  // JPEG shifts colours
    };
    const std::vector<Case> cases = {
        {"my pic ü.png", png_file(with_alpha), "r", turned_clockwise(with_alpha), 0},
        {"upright 照片.jpg", jpeg_file(photo, {.exif = exif_block(3, 6)}), "",
         turned_clockwise(photo), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp.write(c.name, c.bytes);
        ASSERT_NO_FATAL_FAILURE(start({windows_path(path)}));
        ASSERT_TRUE(wait_for_log(log, "first_render_ms=", 0, 30s));
        for (const char* key = c.keys; *key; ++key) {
            const char name[2] = {*key, 0};
            press_key(session, window, name);
        }
        if (*c.keys) {
            ASSERT_TRUE(wait_for_log(log, "rotate: 90 deg"));
        }
        key_down(session, window, "Control_L");
        press_key(session, window, "c");
        key_up(session, "Control_L");
        auto copied = wait_for_log(log, "copy: ");
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->message, "copy: ok image+file");

        const std::string out = temp.file("clipboard");
        std::filesystem::create_directories(out);
        ASSERT_EQ(run_windows_program("desktop_probe.exe", {"clipboard", windows_path(out)}), 0);
        const TestImage dib = decode_dib(read_whole_file(out + "/dib.bin"));
        ASSERT_EQ(dib.width, c.shown.width);
        ASSERT_EQ(dib.height, c.shown.height);
        if (c.tolerance == 0) {
            EXPECT_EQ(dib.bgra, c.shown.bgra);
        } else {
            // The middle of each quadrant, away from the blurred edges.
            for (std::uint32_t y : {dib.height / 4, dib.height * 3 / 4})
                for (std::uint32_t x : {dib.width / 4, dib.width * 3 / 4})
                    for (int channel = 0; channel < 4; ++channel)
                        EXPECT_NEAR(dib.at(x, y)[channel], c.shown.at(x, y)[channel], c.tolerance)
                            << x << "," << y << " channel " << channel;
        }
        EXPECT_EQ(read_whole_file(out + "/hdrop.txt"), windows_path(path) + "\n");
    }
}

// The title follows each step, and i shows the photo's fields read by the portable reader (Wine
// has no metadata readers of its own for JPEG).
TEST_F(WineViewer, TheTitleFollowsTheStepsAndIShowsThePhotoInformation) {
    PhotoExif exif;
    exif.make = "Canon";
    exif.model = "Canon EOS R5";
    exif.exposure[0] = 1, exif.exposure[1] = 250;
    exif.iso = 200;
    temp.write("a.jpg", jpeg_file(solid_image(320, 240, {0x60, 0x30, 0x20}),
                                  {.exif = photo_exif_block(exif)}));
    temp.write("b.png", png_file(solid_image(320, 240, {0x20, 0x30, 0x60})));
    temp.write("c.png", png_file(solid_image(320, 240, {0x20, 0x60, 0x30})));
    ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.file("a.jpg"))}));
    ASSERT_TRUE(wait_for_log(log, "first_render_ms=", 0, 30s));
    ASSERT_TRUE(wait_for_log(log, "scan: count=3 "));
    EXPECT_TRUE(wait_until([&] { return window_title(session, window) == "a.jpg"; }));

    press_key(session, window, "i");
    const auto info = wait_for_log(log, "panel: info | Name: a.jpg | ");
    ASSERT_TRUE(info);
    EXPECT_NE(info->message.find(" | Camera: Canon EOS R5 | Exposure: 1/250 s   ISO 200"),
              std::string::npos)
        << info->message;
    for (const char* name : {"b.png", "c.png"}) {
        press_key(session, window, "Right");
        EXPECT_TRUE(wait_until([&] { return window_title(session, window) == name; }, 10s)) << name;
        EXPECT_TRUE(wait_for_log(log, std::string("panel: info | Name: ") + name, info->index));
    }
    press_key(session, window, "F1");
    EXPECT_TRUE(wait_for_log(log, "panel: help | Right, Space, Page Down: Next picture"));
}

}  // namespace
