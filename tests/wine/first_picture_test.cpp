// tavrel.exe under Wine: the first picture fitted and centred over the work area, the framed
// window and back, a clean exit, the failure text, and a file name beyond ASCII.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/wine_viewer.h"
#include "support/xvfb_session.h"

namespace {

constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
constexpr std::uint32_t background = 0x121214;  // the renderer's clear colour
constexpr XRect screen{0, 0, 1280, 800};        // no window manager: the work area is all of it

struct Sample {
    int x = 0;
    int y = 0;
    std::uint32_t colour = 0;
};

std::string describe(const XRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// What Windows itself says of the viewer's window (tests/windows/desktop_probe.cpp).
struct WindowFacts {
    XRect work;
    XRect window;
    bool caption = false;
    bool operator==(const WindowFacts&) const = default;
};
// The window class's style: CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS.
constexpr unsigned expected_class_style = 11;

XRect parse_rect(const std::string& text) {
    XRect r;
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height);
    return r;
}

std::string describe(const WindowFacts& f) {
    return "window " + describe(f.window) + (f.caption ? " with" : " without") +
           " caption, work area " + describe(f.work);
}

// 72 % x 78 % of the work area, centred.
XRect default_normal(const XRect& work) {
    int w = static_cast<int>(static_cast<float>(work.width) * 0.72f);
    int h = static_cast<int>(static_cast<float>(work.height) * 0.78f);
    return {work.x + (work.width - w) / 2, work.y + (work.height - h) / 2, w, h};
}

class WinePicture : public WineViewerTest {
  protected:
    std::optional<WindowFacts> window_facts(unsigned* class_style = nullptr) {
        const std::string out = temp.file("window.txt");
        std::filesystem::remove(out);
        if (run_windows_program("desktop_probe.exe", {"window", windows_path(out)}) != 0)
            return std::nullopt;
        WindowFacts facts;
        std::istringstream lines(read_whole_file(out));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("work=")) facts.work = parse_rect(line.substr(5));
            if (line.starts_with("window=")) facts.window = parse_rect(line.substr(7));
            if (line.starts_with("caption=")) facts.caption = line == "caption=1";
            if (line.starts_with("class_style=") && class_style)
                *class_style = static_cast<unsigned>(std::stoul(line.substr(12)));
        }
        return facts;
    }
    // Waits until every sample shows its colour; on a miss the screen and the log are kept.
    void expect_pixels(const std::vector<Sample>& samples) {
        for (const Sample& s : samples) {
            std::uint32_t seen = 0;
            if (wait_until(
                    [&] { return near_colour(seen = pixel_at(session, s.x, s.y), s.colour, 24); },
                    5s))
                continue;
            ADD_FAILURE() << "pixel " << s.x << "," << s.y << " is " << std::hex << seen << " not "
                          << s.colour << "\ntiming log:\n"
                          << read_whole_file(log);
            save_png(capture(session, screen), screenshot_path("wine-pixels.png"));
        }
    }
    // Polls Windows' view of the window until it is `expected`.
    void expect_window(const WindowFacts& expected) {
        std::optional<WindowFacts> seen;
        EXPECT_TRUE(wait_until([&] { return (seen = window_facts()) == expected; }, 20s))
            << (seen ? describe(*seen) : "no window") << "\nexpected " << describe(expected);
    }
};

TEST_F(WinePicture, CoversTheWorkAreaWithThePictureFittedAndCentred) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string view;
        std::vector<Sample> samples;
    };
    const std::vector<Case> cases = {
        // Larger than the screen: scaled down to its width, centred vertically.
        {"quadrants.jpg",
         jpeg_file(quadrant_image(2000, 1000)),
         "view: scale=0.6400 offset=(0.0,80.0) pan=(0.0,0.0) mode=Fit",
         {{320, 240, red},
          {960, 240, green},
          {320, 560, blue},
          {960, 560, white},
          {640, 40, background},
          {640, 760, background}}},
        // Smaller: actual size in the middle, never enlarged.
        {"tint.png",
         png_file(solid_image(400, 300, {40, 160, 220})),
         "view: scale=1.0000 offset=(440.0,250.0) pan=(0.0,0.0) mode=Fit",
         {{640, 400, 0xDCA028},
          {441, 251, 0xDCA028},
          {838, 548, 0xDCA028},
          {438, 400, background},
          {640, 248, background},
          {842, 400, background}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.write(c.name, c.bytes))}));
        EXPECT_TRUE(wait_until([&] { return client_rect(session, window) == work_area(session); }))
            << describe(client_rect(session, window));
        auto first = wait_for_log(log, "first_render_ms=", 0, 30s);
        ASSERT_TRUE(first);
        EXPECT_TRUE(wait_for_log(log, c.view, first->index));
        expect_pixels(c.samples);
        press_key(session, window, "Escape");
        EXPECT_EQ(wait_for_exit(*viewer), 0);
    }
}


TEST_F(WinePicture, F11FramesTheWindowAndBackAndEscapeEndsCleanly) {
    // The framed window comes back where an earlier run left it: start from no saved place.
    ViewerProcess forget;
    ASSERT_TRUE(launch_program(
        session, {"wine", "reg", "delete", "HKCU\\Software\\Tavrel", "/v", "NormalRect", "/f"}, {},
        forget));
    ASSERT_TRUE(wait_for_exit(forget, 40s));
    ASSERT_NO_FATAL_FAILURE(start(
        {windows_path(temp.write("tint.png", png_file(solid_image(400, 300, {40, 160, 220}))))}));
    ASSERT_TRUE(wait_for_log(log, "first_render_ms=", 0, 30s));
    unsigned class_style = 0;
    const std::optional<WindowFacts> immersive = window_facts(&class_style);
    ASSERT_TRUE(immersive);
    const XRect work = immersive->work;
    EXPECT_EQ(*immersive, (WindowFacts{work, work, false}));
    EXPECT_EQ(class_style, expected_class_style);

    press_key(session, window, "F11");
    const XRect normal = default_normal(work);
    expect_window({work, normal, true});
    // The picture stays centred in what the frame leaves: Wine's X window is that client area.
    const XRect client = client_rect(session, window);
    EXPECT_TRUE(client.x > normal.x && client.y > normal.y &&
                client.x + client.width < normal.x + normal.width &&
                client.y + client.height < normal.y + normal.height)
        << describe(client) << " in " << describe(normal);
    expect_pixels({{client.x + client.width / 2, client.y + client.height / 2, 0xDCA028},
                   {client.x + 4, client.y + 4, background}});

    press_key(session, window, "F11");
    expect_window({work, work, false});
    EXPECT_TRUE(wait_until([&] { return client_rect(session, window) == work; }))
        << describe(client_rect(session, window));

    press_key(session, window, "Escape");
    EXPECT_EQ(wait_for_exit(*viewer), 0);
    EXPECT_EQ(log_marks(log), shutdown_marks);
}


// Wine takes the interface language from the POSIX locale of the process, which glibc loads only
// when it exists: the Chinese one is made here rather than asked of the machine.
std::string chinese_locale_folder(const TempFolder& temp) {
    const std::string folder = temp.file("locales");
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i zh_CN -f UTF-8 '" + folder + "/zh_CN.UTF-8' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? folder : std::string();
}

// A JPEG cut inside its header: the headline and the path on the next line, centred on the dark
// background, in English or Chinese as the user's language says.
TEST_F(WinePicture, CorruptFileShowsTheFailureTextInTheUsersLanguage) {
    const std::string path =
        temp.write("cut.jpg", jpeg_file(quadrant_image(800, 600)).substr(0, 300));
    const std::string locales = chinese_locale_folder(temp);
    ASSERT_FALSE(locales.empty()) << "localedef could not make zh_CN.UTF-8";
    struct Case {
        const char* name;
        EnvVars env;
    };
    const std::vector<Case> cases = {
        {"english", {{"LANG", "en_GB.UTF-8"}}},
        {"chinese", {{"LANG", "zh_CN.UTF-8"}, {"LOCPATH", locales}}},
    };
    std::vector<Screenshot> headlines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start({windows_path(path)}, c.env));
        auto error = wait_for_log(log, "error: ", 0, 30s);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->message.starts_with("error: " + windows_path(path) + " hr=0x"))
            << error->message;
        Screenshot shot;
        XRect text;
        EXPECT_TRUE(wait_until([&] {
            shot = capture(session, screen);
            text = bright_box(shot);
            return text.height > 0;
        }));
        EXPECT_TRUE(save_png(shot, screenshot_path(std::string("failure-") + c.name + ".png")));
        EXPECT_NEAR(text.x + text.width / 2, 640, 8) << "centred across";
        EXPECT_NEAR(text.y + text.height / 2, 400, 20) << "centred down";
        EXPECT_GT(text.height, 24) << "two lines";
        EXPECT_LT(text.height, 80);
        EXPECT_GT(text.width, 150);
        EXPECT_EQ(pixel_at(session, 640, 200), background) << "nothing else drawn";
        EXPECT_FALSE(wait_for_log(log, "first_render_ms=", 0, 0ms)) << "no picture was shown";
        // The headline is the upper half of the block; the path below it is the same in both.
        headlines.push_back(capture(session, {0, text.y, 1280, text.height / 2}));
    }
    ASSERT_EQ(headlines.size(), 2u);
    EXPECT_NE(headlines[0].pixels, headlines[1].pixels) << "the same headline in both languages";
}

TEST_F(WinePicture, OpensAFileNamedBeyondAscii) {
    const std::string name = "café 照片 №1.png";
    std::filesystem::create_directories(temp.file("日本"));
    const std::string path =
        temp.write("日本/" + name, png_file(solid_image(400, 300, {40, 160, 220})));
    ASSERT_NO_FATAL_FAILURE(start({windows_path(path)}));
    EXPECT_TRUE(wait_until([&] { return window_title(session, window) == name; }))
        << window_title(session, window);
    auto decoded = wait_for_log(log, "decode_ms=", 0, 30s);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->message.find(windows_path(path)) != std::string::npos) << decoded->message;
    EXPECT_TRUE(wait_for_log(log, "first_render_ms=", decoded->index));
    expect_pixels({{640, 400, 0xDCA028}, {438, 400, background}});
}

}  // namespace
