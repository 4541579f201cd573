// The everyday keys on a headless App: the slideshow on the virtual clock and its sign, and
// fullscreen over the immersive or normal window.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/normal_rect.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "support/temp_folder.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

constexpr WPARAM key_f = 0x46;
constexpr WPARAM key_s = 0x53;

struct KeysTest : ::testing::Test {
    TempFolder folder;
    std::string log = folder.file("timing.log");
    // Stepping does not care whether the files decode: a failure is a step like any other.
    std::string a = folder.write("a.png", "not a picture");
    std::string b = folder.write("b.png", "not a picture");
    std::string c = folder.write("c.png", "not a picture");

    KeysTest() {
        headless::reset();
        setenv("TAVREL_TIMING", log.c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
    }
    ~KeysTest() override { headless::reset(); }

    // Runs the App's messages until the condition holds; false after 20 s.
    static bool run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            headless::pump();
            if (done()) return true;
            headless::wait_posted(50);
        }
        return false;
    }

    static bool settled_at(const App& app, std::int32_t index) {
        return app.file_list_ready && app.pending_index < 0 && app.current_index == index;
    }

    static void press(const App& app, WPARAM key) { headless::send(app.hwnd, WM_KEYDOWN, key, 0); }
};

TEST_F(KeysTest, SlideshowStepsEveryFourSecondsRoundTheFolderUntilAStepKey) {
    auto owner = std::make_unique<App>();
    App& app = *owner;
    ASSERT_TRUE(app.init(nullptr, c));
    ASSERT_TRUE(run_until([&] { return settled_at(app, 2); }));

    press(app, key_s);
    ASSERT_TRUE(app.slideshow);
    headless::advance_ms(3999);
    EXPECT_TRUE(settled_at(app, 2)) << "a step before its time";
    headless::advance_ms(1);
    EXPECT_TRUE(run_until([&] { return settled_at(app, 0); })) << "no step round to the first";
    headless::advance_ms(4000);
    EXPECT_TRUE(run_until([&] { return settled_at(app, 1); }));

    press(app, VK_RIGHT);
    EXPECT_FALSE(app.slideshow);
    EXPECT_FALSE(headless::timer_pending(app.hwnd, TIMER_SLIDESHOW));
    ASSERT_TRUE(run_until([&] { return settled_at(app, 2); }));
    headless::advance_ms(8000);
    EXPECT_TRUE(run_until([&] { return settled_at(app, 2); }));

    press(app, key_s);
    press(app, key_s);
    EXPECT_FALSE(app.slideshow);
    EXPECT_FALSE(headless::timer_pending(app.hwnd, TIMER_SLIDESHOW));
    headless::send(app.hwnd, WM_CLOSE, 0, 0);
}

// The sign sits in the top right corner at every DPI scale, and only while the slideshow runs.
TEST_F(KeysTest, SlideshowSignScalesWithTheDpi) {
    for (unsigned dpi : {96u, 192u}) {
        SCOPED_TRACE(dpi);
        headless::reset();
        headless::set_dpi(dpi);
        auto owner = std::make_unique<App>();
        App& app = *owner;
        ASSERT_TRUE(app.init(nullptr, a));
        ASSERT_TRUE(run_until([&] { return settled_at(app, 0); }));
        const int s = static_cast<int>(dpi / 96);
        auto pixel = [&](int x, int y) {
            const headless::Frame frame = headless::last_frame(app.hwnd);
            const std::uint8_t* p = &frame.bytes[(std::size_t(y) * frame.width + x) * 4];
            return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        };
        const int width = headless::last_frame(app.hwnd).width;
        const int inside_x = width - 52 * s, beside_x = width - 58 * s, y = 28 * s;
        const std::uint32_t background = pixel(inside_x, y);
        ASSERT_EQ(pixel(beside_x, y), background);

        press(app, key_s);
        EXPECT_NE(pixel(inside_x, y), background) << "no sign";
        EXPECT_EQ(pixel(beside_x, y), background) << "a sign too large";
        press(app, key_s);
        EXPECT_EQ(pixel(inside_x, y), background) << "the sign stays";
        headless::send(app.hwnd, WM_CLOSE, 0, 0);
    }
}

// The monitor here is its work area: the window's rectangle shows the mode, the backend whether
// it is fullscreen. Closing in fullscreen saves the framed window's rectangle, never the monitor.
TEST_F(KeysTest, FullscreenGivesBackTheModeBeforeAndIsNeverSavedAsTheNormalRectangle) {
    const Rect monitor{0, 0, 1920, 1040};
    const Rect normal = default_normal_rect(monitor);
    // Whatever an earlier run left (Windows keeps it in the one registry of the prefix).
    ASSERT_TRUE(store_normal_rect(normal_rect_path(), normal));
    auto owner = std::make_unique<App>();
    App& app = *owner;
    ASSERT_TRUE(app.init(nullptr, a));
    auto rect = [&] {
        Rect r;
        EXPECT_TRUE(window_rect(app.hwnd, r));
        return encode_normal_rect(r);
    };

    press(app, key_f);
    EXPECT_TRUE(headless::is_fullscreen(app.hwnd));
    press(app, VK_ESCAPE);
    EXPECT_FALSE(headless::is_fullscreen(app.hwnd));
    EXPECT_TRUE(is_window(app.hwnd)) << "the first Escape only leaves fullscreen";
    EXPECT_TRUE(app.immersive);

    press(app, VK_F11);
    ASSERT_EQ(rect(), encode_normal_rect(normal));
    press(app, key_f);
    EXPECT_EQ(rect(), encode_normal_rect(monitor));
    press(app, VK_F11);  // leaves fullscreen only
    EXPECT_FALSE(headless::is_fullscreen(app.hwnd));
    EXPECT_FALSE(app.immersive);
    EXPECT_EQ(rect(), encode_normal_rect(normal));

    press(app, key_f);
    // A DPI change suggests a rectangle for the framed window, which fullscreen keeps off.
    headless::set_dpi(192, Rect{100, 100, 900, 700});
    EXPECT_EQ(rect(), encode_normal_rect(monitor));
    headless::send(app.hwnd, WM_CLOSE, 0, 0);
    std::string saved;
    ASSERT_TRUE(platform::read_setting(normal_rect_path(), saved, 64));
    EXPECT_EQ(saved, encode_normal_rect(normal));
}

}  // namespace
