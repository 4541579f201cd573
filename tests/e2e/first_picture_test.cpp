// The real viewer under Xvfb: the first picture on screen, the view keys and mouse on it, and the
// failure text for files that cannot be shown.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
constexpr std::uint32_t background = 0x121214;  // the renderer's clear colour
constexpr XRect screen{0, 0, 1280, 800};        // the immersive window covers it all

struct ViewerRun {
    XvfbSession session;
    TempFolder temp;
    std::string log = temp.file("timings.log");
    ViewerProcess viewer;
    XWindowId window = 0;
};

// Starts the viewer on a file under a private X server and waits for its window.
void start(ViewerRun& run, const std::string& image, EnvVars env = {}) {
    std::string error;
    ASSERT_TRUE(start_xvfb(run.session, {}, error)) << error;
    env.emplace_back("TAVREL_TIMING", run.log);
    ASSERT_TRUE(launch_viewer(run.session, {image}, env, run.viewer));
    auto window = wait_for_viewer_window(run.session, run.viewer.pid);
    ASSERT_TRUE(window);
    run.window = *window;
}

struct Sample {
    int x = 0;
    int y = 0;
    std::uint32_t colour = 0;
};

// Waits until every sample shows its colour (JPEG colours within a tolerance).
void expect_pixels(ViewerRun& run, const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        std::uint32_t seen = 0;
        EXPECT_TRUE(wait_until(
            [&] { return near_colour(seen = pixel_at(run.session, s.x, s.y), s.colour, 24); }, 3s))
            << "pixel " << s.x << "," << s.y << " is " << std::hex << seen << " not " << s.colour;
    }
}

// Waits for each line, in order, among the messages from `from` on; returns the position after
// the last.
std::size_t expect_lines(const std::string& log, const std::vector<std::string>& lines,
                         std::size_t from) {
    for (const std::string& line : lines) {
        auto hit = wait_for_log(log, line, from, 5s);
        if (!hit || hit->message != line) {
            std::string seen;
            std::vector<std::string> messages = log_messages(log);
            for (std::size_t i = from; i < messages.size(); ++i) seen += "\n  " + messages[i];
            ADD_FAILURE() << "no line: " << line << "\nafter it came:" << seen;
            return from;
        }
        from = hit->index + 1;
    }
    return from;
}

// The icons are set once the window shows something: the picture or the failure text.
void expect_icons(ViewerRun& run) {
    const std::vector<long> sizes = {16, 24, 32, 48, 64, 128, 256};
    EXPECT_TRUE(wait_until([&] { return icon_sizes(run.session, run.window) == sizes; }, 3s))
        << "icon sizes seen: " << icon_sizes(run.session, run.window).size();
}

std::string screenshot_path(const std::string& name) {
    auto folder = std::filesystem::path(TAVREL_BINARY).parent_path() / "e2e-screenshots";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

TEST(FirstPicture, IsShownFittedAndCentredInTheWindow) {
    struct Case {
        const char* name;
        TestImage image;
        std::string view;  // the Fit line
        std::vector<Sample> samples;
    };
    const std::vector<Case> cases = {
        // Larger than the screen: scaled down to its width, centred vertically.
        {"quadrants.jpg",
         quadrant_image(2000, 1000),
         "view: scale=0.6400 offset=(0.0,80.0) pan=(0.0,0.0) mode=Fit",
         {{320, 240, red},
          {960, 240, green},
          {320, 560, blue},
          {960, 560, white},
          {640, 40, background},
          {640, 760, background}}},
        // Smaller than the screen: actual size, never enlarged.
        {"tint.jpg",
         solid_image(400, 300, {40, 160, 220}),
         "view: scale=1.0000 offset=(440.0,250.0) pan=(0.0,0.0) mode=Fit",
         {{640, 400, 0xDCA028},
          {445, 255, 0xDCA028},
          {435, 400, background},
          {640, 245, background}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerRun run;
        start(run, run.temp.write(c.name, jpeg_file(c.image)));
        auto first = wait_for_log(run.log, "first_render_ms=");
        ASSERT_TRUE(first);
        expect_lines(run.log, {c.view}, first->index);
        expect_pixels(run, c.samples);
        expect_icons(run);
    }
}

// A 3 x 3 one-pixel checkerboard centres on half pixels: it must still land pixel for pixel, not
// as a grey blur.
TEST(FirstPicture, OddSizedPictureLandsPixelExact) {
    TestImage board = solid_image(3, 3, {0, 0, 0});
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            if ((x + y) % 2 == 0) std::fill_n(board.at(x, y), 3, std::uint8_t{255});
    ViewerRun run;
    start(run, run.temp.write("board.png", png_file(board)));
    auto first = wait_for_log(run.log, "first_render_ms=");
    ASSERT_TRUE(first);
    expect_lines(run.log, {"view: scale=1.0000 offset=(639.0,399.0) pan=(0.0,0.0) mode=Fit"},
                 first->index);
    // (1280 - 3) / 2 = 638.5 and (800 - 3) / 2 = 398.5 go to 639 and 399; a ring of background.
    const XRect around{638, 398, 5, 5};
    Screenshot shot;
    auto exact = [&] {
        shot = capture(run.session, around);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 3;
                const std::uint32_t expected = !inside            ? background
                                               : (x + y) % 2 == 0 ? white
                                                                  : 0x000000u;
                if (shot.at(x, y) != expected) return false;
            }
        return true;
    };
    EXPECT_TRUE(wait_until(exact, 3s));
    EXPECT_TRUE(save_png(shot, screenshot_path("odd-sized-board.png")));
}

// The first picture reaches the screen in one piece: a column through it shows the background
// or the whole picture, never a band of picture rows over background ones (a frame sent in strips
// that the server draws one after another).
TEST(FirstPicture, ArrivesWholeNotInStrips) {
    ViewerRun run;
    const std::uint32_t tint = 0xDCA028;
    std::string error;
    ASSERT_TRUE(start_xvfb(run.session, {1920, 1080}, error)) << error;
    // Shown at 1920 x 1040: 8 MB that the socket would carry in 32 strips.
    const std::string image =
        run.temp.write("wide.png", png_file(solid_image(1920, 1040, {40, 160, 220})));
    // Watched from the start: the picture must not be there before the first look.
    ASSERT_TRUE(launch_viewer(run.session, {image}, {}, run.viewer));
    const XRect column{960, 20, 1, 1040};  // the picture's rows, centred vertically
    int partial = 0;
    Screenshot shot, partial_shot;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        shot = capture(run.session, column);
        const auto rows = std::count_if(shot.pixels.begin(), shot.pixels.end(),
                                        [&](std::uint32_t p) { return near_colour(p, tint, 8); });
        if (rows == column.height || std::chrono::steady_clock::now() >= deadline) break;
        if (rows > 0 && partial++ == 0) partial_shot = shot;
    }
    EXPECT_TRUE(std::all_of(shot.pixels.begin(), shot.pixels.end(),
                            [&](std::uint32_t p) { return near_colour(p, tint, 8); }));
    EXPECT_EQ(partial, 0) << "the picture came in parts, seen " << partial << " times";
    if (partial > 0) save_png(partial_shot, screenshot_path("first-picture-in-parts.png"));
}

// Text (pango and the libraries behind it) is loaded by the first text drawn, not before the
// first picture: a picture alone on screen leaves it out of the process.
TEST(FirstPicture, PictureWithoutTextLeavesTheTextLibrariesUnloaded) {
    ViewerRun run;
    start(run, run.temp.write("tint.jpg", jpeg_file(solid_image(400, 300, {40, 160, 220}))));
    ASSERT_TRUE(wait_for_log(run.log, "first_render_ms="));
    expect_pixels(run, {{640, 400, 0xDCA028}});
    std::ifstream maps(fmt::format("/proc/{}/maps", run.viewer.pid));
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    ASSERT_NE(mapped.find("libcairo"), std::string::npos);
    EXPECT_EQ(mapped.find("libpango"), std::string::npos);
    EXPECT_EQ(mapped.find("libharfbuzz"), std::string::npos);
}

// One view change after another on a 2000 x 1000 picture of four coloured quadrants, fitted at
// 0.64 into the 1280 x 800 screen: the view line logged and where the quadrants went.
TEST(FirstPicture, KeysWheelAndDragChangeTheView) {
    ViewerRun run;
    start(run, run.temp.write("quadrants.jpg", jpeg_file(quadrant_image(2000, 1000))));
    const std::string fit = "view: scale=0.6400 offset=(0.0,80.0) pan=(0.0,0.0) mode=Fit";
    const std::vector<Sample> upright = {{320, 240, red},
                                         {960, 240, green},
                                         {320, 560, blue},
                                         {960, 560, white},
                                         {640, 40, background}};
    auto first = wait_for_log(run.log, fit);
    ASSERT_TRUE(first);
    expect_pixels(run, upright);

    auto key = [&](const char* name) {
        return [&run, name] { press_key(run.session, run.window, name); };
    };
    auto shift_r = [&] {
        key_down(run.session, run.window, "Shift_L");
        press_key(run.session, run.window, "r");
        key_up(run.session, "Shift_L");
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> lines;
        std::vector<Sample> samples;
    };
    const std::vector<Step> steps = {
        {"1: actual size, centred; the picture now reaches above and below the screen",
         key("1"),
         {"view: scale=1.0000 offset=(-360.0,-100.0) pan=(0.0,0.0) mode=100"},
         {{600, 40, red}, {680, 40, green}, {600, 760, blue}, {680, 760, white}}},
        {"1 again: back to Fit", key("1"), {fit}, upright},
        {"wheel forward over the left part: x 1.25 around the pointer, the pan that keeps it",
         [&] { click(run.session, 320, 200, 4); },
         {"view: scale=0.8000 offset=(-80.0,0.0) pan=(80.0,0.0) mode=Custom"},
         {{680, 200, red}, {760, 200, green}, {320, 10, red}, {680, 790, blue}}},
        {"drag left by 500 and down: the pan stops at the right edge, no vertical room",
         [&] { drag(run.session, 640, 400, 140, 450); },
         {"view: scale=0.8000 offset=(-320.0,0.0) pan=(-160.0,0.0) mode=Custom"},
         {{440, 200, red}, {520, 200, green}, {1270, 200, green}, {1270, 790, white}}},
        {"wheel back: the Fit scale is the floor, and Fit again",
         [&] { click(run.session, 640, 400, 5); },
         {fit},
         upright},
        {"R: a quarter turn clockwise, fitted to the height",
         key("r"),
         {"view: scale=0.4000 offset=(440.0,0.0) pan=(0.0,0.0) mode=Fit", "rotate: 90 deg"},
         {{540, 200, blue},
          {740, 200, red},
          {540, 600, white},
          {740, 600, green},
          {400, 400, background},
          {880, 400, background}}},
        {"Shift+R: back upright", shift_r, {fit, "rotate: 0 deg"}, upright},
        {"Shift+R again: a quarter turn counter-clockwise",
         shift_r,
         {"view: scale=0.4000 offset=(440.0,0.0) pan=(0.0,0.0) mode=Fit", "rotate: 270 deg"},
         {{540, 200, green}, {740, 200, white}, {540, 600, red}, {740, 600, blue}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t from = log_messages(run.log).size();
        step.act();
        expect_lines(run.log, step.lines, from);
        expect_pixels(run, step.samples);
    }
}

// The failure text: a headline and the path on the next line, centred on the dark background.
void expect_failure_text(ViewerRun& run, const std::string& shot_name, XRect& text) {
    Screenshot shot;
    EXPECT_TRUE(wait_until([&] {
        shot = capture(run.session, screen);
        text = bright_box(shot);
        return text.height > 0;
    }));
    EXPECT_TRUE(save_png(shot, screenshot_path(shot_name)));
    const int centre_x = text.x + text.width / 2, centre_y = text.y + text.height / 2;
    EXPECT_NEAR(centre_x, 640, 8) << "centred across";
    EXPECT_NEAR(centre_y, 400, 20) << "centred down";
    EXPECT_GT(text.height, 24) << "two lines";
    EXPECT_LT(text.height, 80);
    EXPECT_GT(text.width, 150);
    EXPECT_EQ(pixel_at(run.session, 640, 200), pixel_at(run.session, 2, 2)) << "nothing else drawn";
}

TEST(FirstPicture, FileThatCannotBeDecodedShowsTheFailureText) {
    const std::string jpeg = jpeg_file(quadrant_image(2000, 1000));
    const std::size_t scan = jpeg.find("\xFF\xDA");
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"cut-in-header.jpg", jpeg.substr(0, 300), "0x88982F60"},
        // Far less than one row of blocks: nothing could be shown.
        {"cut-before-first-row.jpg", jpeg.substr(0, scan + 24), "0x88982F60"},
        {"garbage.png", std::string(5000, 'x'), "0x88982F50"},  // no decoder takes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerRun run;
        const std::string path = run.temp.write(c.name, c.bytes);
        start(run, path);
        auto error = wait_for_log(run.log, "error: ");
        ASSERT_TRUE(error);
        EXPECT_TRUE(
            error->message.starts_with("error: " + path + " hr=" + c.status + " decode_ms="))
            << error->message;
        XRect text;
        expect_failure_text(run, std::string("failure-") + c.name + ".png", text);
        EXPECT_FALSE(wait_for_log(run.log, "first_render_ms=", 0, 0ms)) << "no picture was shown";
        expect_icons(run);
    }
}

// A picture of noise about one colour: every row costs about the same bytes, so half the file
// holds about half the rows.
TestImage noisy_image(std::uint32_t width, std::uint32_t height, Bgra colour) {
    TestImage image = solid_image(width, height, colour);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < image.bgra.size(); ++i) {
        if (i % 4 == 3) continue;
        seed = seed * 1664525u + 1013904223u;
        const int v = image.bgra[i] + static_cast<int>(seed >> 28) - 8;
        image.bgra[i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
    return image;
}

// A file cut off halfway (a download that stopped) shows its top half over the background,
// the note at the bottom, and the failure in the log.
TEST(FirstPicture, FileCutInHalfShowsItsTopHalfAndTheNote) {
    const TestImage picture =
        noisy_image(1200, 800, {40, 40, 200});  // red: rows 0..799 at y 0..799
    const std::string jpeg = jpeg_file(picture);
    const std::string png =
        png_file(picture, {.kind = PngKind::rgb8, .interlaced = false, .exif = {}, .filter = -1});
    for (const auto& [name, bytes] : {std::pair{"half.jpg", jpeg}, std::pair{"half.png", png}}) {
        SCOPED_TRACE(name);
        ViewerRun run;
        const std::string path = run.temp.write(name, bytes.substr(0, bytes.size() / 2));
        start(run, path);
        auto error = wait_for_log(run.log, "error: ");
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->message.starts_with("error: " + path + " hr=0x88982F60 decode_ms="))
            << error->message;
        ASSERT_TRUE(wait_for_log(run.log, "first_render_ms="));
        expect_pixels(run, {{640, 150, 0xC82828}, {640, 300, 0xC82828}, {640, 560, background}});
        // The note: one line of text centred at the bottom, over the background.
        Screenshot band;
        XRect note;
        EXPECT_TRUE(wait_until([&] {
            band = capture(run.session, {0, 720, 1280, 80});
            note = bright_box(band);
            return note.height > 0;
        }));
        EXPECT_TRUE(save_png(capture(run.session, screen),
                             screenshot_path(std::string("damaged-") + name + ".png")));
        EXPECT_NEAR(note.x + note.width / 2, 640, 8) << "centred across";
        EXPECT_GT(note.height, 6);
        EXPECT_LT(note.height, 30) << "one line";
        EXPECT_GT(note.width, 200);
    }
}

// The same failure under a Chinese locale: the headline is set in CJK glyphs, so the text block
// differs from the English one (the screenshots show whether the glyphs are real).
TEST(FirstPicture, FailureTextFollowsTheLanguage) {
    struct Case {
        const char* name;
        const char* lang;
    };
    std::vector<Screenshot> headlines;
    for (const Case& c : {Case{"english", "en_GB.UTF-8"}, Case{"chinese", "zh_CN.UTF-8"}}) {
        SCOPED_TRACE(c.name);
        ViewerRun run;
        start(run, run.temp.write("broken.jpg", "not a picture"),
              {{"LANG", c.lang}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
        ASSERT_TRUE(wait_for_log(run.log, "error: "));
        XRect text;
        expect_failure_text(run, std::string("failure-") + c.name + ".png", text);
        // The headline is the upper half of the block; the path below it has the same length.
        headlines.push_back(capture(run.session, {0, text.y, 1280, text.height / 2}));
    }
    ASSERT_EQ(headlines.size(), 2u);
    EXPECT_NE(headlines[0].pixels, headlines[1].pixels);
}

}  // namespace
