// The application shell on a headless App: start-up, minimize and restore, and closing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/normal_rect.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "support/temp_folder.h"

namespace {

using namespace platform;

struct ShellTest : ::testing::Test {
    TempFolder temp;
    // The shell does not care whether the file decodes.
    std::string image = temp.write("a.png", "not a picture");
    std::string log = temp.file("timings.log");

    ShellTest() {
        headless::reset();
        setenv("TAVREL_TIMING", log.c_str(), 1);
        setenv("XDG_CONFIG_HOME", temp.file("config").c_str(), 1);
    }
    ~ShellTest() override { headless::reset(); }

    bool logged(const std::string& line) {
        return read_whole_file(log).find(line + "\r\n") != std::string::npos;
    }
};

TEST_F(ShellTest, MinimizeDrawsAnIdAndAnyOtherSizeKindEndsIt) {
    for (WPARAM kind : {SIZE_RESTORED, SIZE_MAXIMIZED}) {
        SCOPED_TRACE(kind);
        App app;
        ASSERT_TRUE(app.init(nullptr, image));
        app.preload_path = "in flight";
        std::uint64_t before = app.last_request_id;

        headless::set_minimized(app.hwnd, true);
        EXPECT_TRUE(app.minimized);
        EXPECT_EQ(app.last_request_id, before + 1);
        EXPECT_EQ(app.preload_request_id, app.last_request_id) << "the preload in flight is stale";
        EXPECT_TRUE(app.preload_path.empty());
        EXPECT_TRUE(logged("minimized"));
        headless::send(app.hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        EXPECT_EQ(app.last_request_id, before + 1) << "only the first notification counts";

        headless::send(app.hwnd, WM_SIZE, kind, (600 << 16) | 800);
        EXPECT_FALSE(app.minimized);
        EXPECT_TRUE(logged("restored"));
        headless::send(app.hwnd, WM_CLOSE, 0, 0);
    }
}

TEST_F(ShellTest, CloseMarksDestroyAndSavesTheRectangleOnlyAfterNormalMode) {
    const Rect normal = default_normal_rect({0, 0, 1920, 1040});  // the headless monitor
    struct Case {
        const char* what;
        int f11_presses;
        bool saved;
    } cases[] = {{"immersive throughout", 0, false},
                 {"normal at close", 1, true},
                 {"normal, then immersive again", 2, true}};
    const std::string setting = normal_rect_path();
    for (const Case& c : cases) {
        // A value of the wrong size stays as it is unless the rectangle is saved over it.
        ASSERT_TRUE(platform::write_setting(setting, "untouched"));
        App app;
        ASSERT_TRUE(app.init(nullptr, image)) << c.what;
        for (int i = 0; i < c.f11_presses; ++i) headless::send(app.hwnd, WM_KEYDOWN, VK_F11, 0);
        EXPECT_EQ(app.immersive, c.f11_presses % 2 == 0) << c.what;

        headless::send(app.hwnd, WM_CLOSE, 0, 0);
        EXPECT_FALSE(is_window(app.hwnd)) << c.what;
        EXPECT_EQ(headless::quit_code(), 0) << c.what;
        EXPECT_TRUE(logged("MARK wm_destroy")) << c.what;
        std::string stored;
        ASSERT_TRUE(platform::read_setting(setting, stored, 64)) << c.what;
        EXPECT_EQ(stored, c.saved ? encode_normal_rect(normal) : "untouched") << c.what;
    }
}

TEST_F(ShellTest, FailedStartReleasesThePartlyBuiltApp) {
    struct Case {
        const char* what;
        void (*set_up)();
        bool window_made;
    } cases[] = {
        {"no display", [] { headless::set_display_available(false); }, false},
        // A work area of 0 x 0 gives a window that the renderer cannot draw into.
        {"no renderer",
         [] {
             headless::set_monitors({{0, 0, 0, 0}});
         },
         true},
    };
    for (const Case& c : cases) {
        headless::reset();
        std::filesystem::remove(log);
        c.set_up();
        WindowHandle window = nullptr;
        {
            App app;
            EXPECT_FALSE(app.init(nullptr, image)) << c.what;
            window = app.hwnd;
        }
        EXPECT_EQ(window != nullptr, c.window_made) << c.what;
        if (window) {
            EXPECT_FALSE(is_window(window)) << c.what << ": the window goes with the App";
        }
        std::string text = read_whole_file(log);
        std::string marks = "MARK app dtor begin\r\nMARK app dtor end\r\n";
        // A window still there is destroyed last, with its own mark.
        if (c.window_made) marks += "MARK wm_destroy\r\n";
        EXPECT_TRUE(text.ends_with(marks)) << c.what << text;
    }
}

}  // namespace
