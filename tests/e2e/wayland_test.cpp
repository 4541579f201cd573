// The real viewer on a headless Wayland compositor (sway): the backend chosen at start, the first
// picture fitted and pixel-exact at output scales 1 and 2, keys and their repeat, the wheel, F11,
// the clipboard through wl-paste and a clean exit. Skipped when sway cannot be started.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/sway_session.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
constexpr std::uint32_t background = 0x121214;  // the renderer's clear colour

struct WaylandRun {
    SwaySession sway;
    TempFolder temp;
    std::string log = temp.file("timings.log");
    ViewerProcess viewer;
};

// Starts sway and the viewer on the file, and waits for its first picture; skips without sway.
void start(WaylandRun& run, const std::string& image, const SwayOptions& options = {}) {
    std::string error;
    if (!start_sway(run.sway, options, error)) GTEST_SKIP() << "no Wayland compositor: " << error;
    ASSERT_TRUE(launch_viewer_on(run.sway, {image}, {{"TAVREL_TIMING", run.log}}, run.viewer));
    ASSERT_TRUE(wait_for_log(run.log, "first_render_ms=")) << "no first picture";
}

struct Sample {
    int x = 0;
    int y = 0;
    std::uint32_t colour = 0;
};

// Waits until the output shows every sample's colour (JPEG colours within a tolerance).
void expect_pixels(WaylandRun& run, const std::vector<Sample>& samples) {
    std::optional<Screenshot> shot;
    const bool all = wait_until(
        [&] {
            shot = grab_output(run.sway);
            return shot && std::all_of(samples.begin(), samples.end(), [&](const Sample& s) {
                       return near_colour(shot->at(s.x, s.y), s.colour, 24);
                   });
        },
        5s);
    if (all) return;
    ASSERT_TRUE(shot) << "grim took no screenshot";
    for (const Sample& s : samples)
        EXPECT_TRUE(near_colour(shot->at(s.x, s.y), s.colour, 24))
            << "pixel " << s.x << "," << s.y << " is " << std::hex << shot->at(s.x, s.y) << " not "
            << s.colour;
}

// Waits for a message starting with `prefix` after position `from`; its position after it.
std::size_t expect_line(WaylandRun& run, const std::string& prefix, std::size_t from) {
    auto hit = wait_for_log(run.log, prefix, from, 5s);
    if (!hit) {
        std::string seen;
        const std::vector<std::string> messages = log_messages(run.log);
        for (std::size_t i = from; i < messages.size(); ++i) seen += "\n  " + messages[i];
        ADD_FAILURE() << "no line: " << prefix << "\nafter it came:" << seen;
        return from;
    }
    return hit->index + 1;
}

std::size_t count_from(const std::string& log, std::string_view prefix, std::size_t from) {
    const std::vector<std::string> messages = log_messages(log);
    return std::count_if(messages.begin() + std::min(from, messages.size()), messages.end(),
                         [&](const std::string& m) { return m.starts_with(prefix); });
}

TestImage checkerboard(std::uint32_t side) {
    TestImage board = solid_image(side, side, {0, 0, 0});
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            if ((x + y) % 2 == 0) std::fill_n(board.at(x, y), 3, std::uint8_t{255});
    return board;
}

// A 2000 x 1000 picture fills the 1280 x 720 device pixels of the output at scale 1 and at
// scale 2 alike: the window's frames are made for the device pixels, not the logical ones, so
// a 1-pixel checkerboard at 1:1 lands exactly, never resampled by the compositor.
TEST(Wayland, FirstPictureFittedCentredAndPixelExactAtScales1And2) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(fmt::format("output scale {}", scale));
        {
            WaylandRun run;
            start(run, run.temp.write("quadrants.jpg", jpeg_file(quadrant_image(2000, 1000))),
                  {.scale = scale});
            if (IsSkipped() || HasFatalFailure()) return;
            EXPECT_EQ(log_messages(run.log).front(), "window system: wayland");
            expect_line(run, "view: scale=0.6400 offset=(0.0,40.0) pan=(0.0,0.0) mode=Fit", 0);
            expect_pixels(run, {{320, 200, red},
                                {960, 200, green},
                                {320, 520, blue},
                                {960, 520, white},
                                {640, 20, background},
                                {640, 700, background}});
        }
        WaylandRun run;
        start(run, run.temp.write("board.png", png_file(checkerboard(5))), {.scale = scale});
        if (HasFatalFailure()) return;
        // (1280 - 5) / 2 = 637.5 and (720 - 5) / 2 = 357.5 go to 638 and 358.
        expect_line(run, "view: scale=1.0000 offset=(638.0,358.0) pan=(0.0,0.0) mode=Fit", 0);
        std::optional<Screenshot> shot;
        auto exact = [&] {
            shot = grab_output(run.sway);
            if (!shot) return false;
            for (int y = -1; y <= 5; ++y)
                for (int x = -1; x <= 5; ++x) {
                    const bool inside = x >= 0 && x < 5 && y >= 0 && y < 5;
                    const std::uint32_t expected = !inside            ? background
                                                   : (x + y) % 2 == 0 ? white
                                                                      : 0x000000u;
                    if (shot->at(638 + x, 358 + y) != expected) return false;
                }
            return true;
        };
        EXPECT_TRUE(wait_until(exact, 5s)) << "the board is not pixel for pixel";
    }
}

// Right and Left step through the folder; a held Right repeats at the compositor's rate (ours,
// from repeat_info: 600 ms, then 25 a second), as a held key does on X11.
TEST(Wayland, ArrowsStepAndAHeldKeyRepeats) {
    WaylandRun run;
    for (int i = 0; i < 12; ++i)
        run.temp.write(fmt::format("pic{:02}.png", i),
                       png_file(solid_image(64, 48, {std::uint8_t(i * 20), 80, 160})));
    start(run, run.temp.path + "/pic00.png");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(wait_for_log(run.log, "scan: count=12"));
    std::size_t from = log_messages(run.log).size();
    ASSERT_TRUE(type_keys(run.sway, {"-k", "Right"}));
    from = expect_line(run, "nav: next idx=1", from);
    ASSERT_TRUE(type_keys(run.sway, {"-k", "Left"}));
    from = expect_line(run, "nav: prev idx=0", from);
    ASSERT_TRUE(type_keys(run.sway, {"-P", "Right", "-s", "1200", "-p", "Right"}));
    EXPECT_GE(count_from(run.log, "nav: next", from), 4u) << "the held key did not repeat";
}

// A notch forward over the left part zooms by 1.25 around the pointer: the picture point under
// it stays put, as on X11.
TEST(Wayland, WheelZoomsAroundThePointer) {
    WaylandRun run;
    start(run, run.temp.write("quadrants.jpg", jpeg_file(quadrant_image(2000, 1000))));
    if (IsSkipped() || HasFatalFailure()) return;
    const std::size_t from = log_messages(run.log).size();
    ASSERT_TRUE(sway_command(run.sway, "seat - cursor set 320 200"));
    ASSERT_TRUE(sway_command(run.sway, "seat - cursor press button4"));
    expect_line(run, "view: scale=0.8000 offset=(-80.0,0.0) pan=(80.0,40.0) mode=Custom", from);
    // Red now reaches 720 (its edge, picture x 1000, was at 640); beside the pointer, which grim
    // shows, the red is still red.
    expect_pixels(run, {{310, 190, red}, {710, 200, red}, {730, 200, green}, {320, 700, blue}});
}

// F11 leaves the maximized immersive window for the normal one and comes back; the picture is
// fitted again each time.
TEST(Wayland, F11TogglesTheWindowModeAndBack) {
    WaylandRun run;
    start(run, run.temp.write("quadrants.jpg", jpeg_file(quadrant_image(2000, 1000))));
    if (IsSkipped() || HasFatalFailure()) return;
    std::size_t from = log_messages(run.log).size();
    ASSERT_TRUE(type_keys(run.sway, {"-k", "F11"}));
    from = expect_line(run, "mode=normal", from);
    ASSERT_TRUE(type_keys(run.sway, {"-k", "F11"}));
    expect_line(run, "mode=immersive", from);
    expect_pixels(run, {{320, 200, red}, {960, 520, white}});
}

// Straight BGRA of a PNG; empty when it does not decode.
TestImage decode_png(const std::string& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    TestImage out;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return out;
    png.format = PNG_FORMAT_BGRA;
    out.bgra.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.bgra.data(), 0, nullptr)) return TestImage{};
    out.width = png.width;
    out.height = png.height;
    return out;
}

// Ctrl+C puts the picture and the file on the clipboard; other programs paste them while the
// viewer runs. Escape then ends it with exit code 0 and every shutdown mark; Wayland has no
// clipboard manager to hand the copy to.
TEST(Wayland, CopyPastesThePictureAndTheFileThenEscapeExitsCleanly) {
    WaylandRun run;
    const TestImage image = quadrant_image(6, 4);
    const std::string path = run.temp.write("my pic.png", png_file(image));
    start(run, path);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::size_t from = log_messages(run.log).size();
    ASSERT_TRUE(type_keys(run.sway, {"-M", "ctrl", "-k", "c", "-m", "ctrl"}));
    expect_line(run, "copy: ok image+file", from);

    const auto png = run_client(run.sway, {"wl-paste", "-t", "image/png"});
    ASSERT_TRUE(png);
    const TestImage pasted = decode_png(*png);
    EXPECT_EQ(pasted.width, 6u);
    EXPECT_EQ(pasted.bgra, image.bgra);
    const std::string uri = "file://" + run.temp.path + "/my%20pic.png";
    EXPECT_EQ(run_client(run.sway, {"wl-paste", "-n", "-t", "text/uri-list"}), uri + "\r\n");
    EXPECT_EQ(run_client(run.sway, {"wl-paste", "-n", "-t", "text/plain;charset=utf-8"}), path);

    ASSERT_TRUE(type_keys(run.sway, {"-k", "Escape"}));
    EXPECT_EQ(wait_for_exit(run.viewer), 0);
    EXPECT_EQ(log_marks(run.log), shutdown_marks);
    EXPECT_TRUE(wait_for_log(run.log, "clipboard: no manager", 0, 1s));
}

// X11 where there is no Wayland display, and where TAVREL_BACKEND=x11 asks for it although
// there is one.
TEST(Wayland, X11IsUsedWithoutAWaylandDisplayOrWhenAskedFor) {
    SwaySession sway;
    std::string error;
    const bool have_sway = start_sway(sway, {}, error);
    struct Case {
        const char* what;
        EnvVars env;
    };
    std::vector<Case> cases = {{"no WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", ""}}}};
    if (have_sway) {
        EnvVars forced = wayland_env(sway);
        std::erase_if(forced, [](const auto& v) { return v.first == "DISPLAY"; });
        forced.emplace_back("TAVREL_BACKEND", "x11");
        cases.push_back({"TAVREL_BACKEND=x11 beside a compositor", forced});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XvfbSession x;
        ASSERT_TRUE(start_xvfb(x, {}, error)) << error;
        TempFolder temp;
        const std::string log = temp.file("timings.log");
        EnvVars env = c.env;
        env.emplace_back("TAVREL_TIMING", log);
        ViewerProcess viewer;
        ASSERT_TRUE(launch_viewer(
            x, {temp.write("tint.png", png_file(solid_image(40, 30, {40, 160, 220})))}, env,
            viewer));
        ASSERT_TRUE(wait_for_viewer_window(x, viewer.pid)) << "no X11 window";
        ASSERT_TRUE(wait_for_log(log, "first_render_ms="));
        EXPECT_EQ(log_messages(log).front(), "window system: x11");
    }
}

}  // namespace
