// The application shell on a headless App: start-up, minimize and restore, and closing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/normal_rect.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

using namespace platform;

// Each test gets a temporary folder with an "a.png" that is not a real image, and a timing log.
// The constructor resets the headless platform and points `TAVREL_TIMING` at the log and
// `XDG_CONFIG_HOME` into the folder, so settings land there. The destructor resets the platform
// again for the next test.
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

    // Log lines end in "\r\n", so adding it makes the search match only at the end of a line.
    bool logged(const std::string& line) {
        return read_whole_file(log).find(line + "\r\n") != std::string::npos;
    }
    void press_f11(App& app) { headless::send(app.hwnd, WM_KEYDOWN, VK_F11, 0); }
    Rect window_rect_of(App& app) {
        Rect r;
        EXPECT_TRUE(window_rect(app.hwnd, r));
        return r;
    }
    // Reads up to 64 bytes of the saved setting; a failed read gives an empty string.
    std::string saved_rect() {
        std::string bytes;
        return platform::read_setting(normal_rect_path(), bytes, 64) ? bytes : std::string();
    }
    // A value of the wrong size counts as none saved.
    void forget_saved_rect() { ASSERT_TRUE(platform::write_setting(normal_rect_path(), "")); }
};

TEST_F(ShellTest, StartImageIsRequestedBeforeTheWindowExists) {
    // Without a display `init` fails, but the start image has already been requested, with id 1
    // and no list index yet.
    headless::set_display_available(false);  // the window cannot be made
    App app;
    EXPECT_FALSE(app.init(nullptr, image));
    EXPECT_EQ(app.last_request_id, 1u);
    EXPECT_TRUE(logged("decode: request id=1 idx=-1"));
}

TEST_F(ShellTest, FirstPictureIsDecodedToTheWorkAreaUnderTheCursorAndTheScanWaitsForTheWindow) {
    // The work area is 320x200. The 1280x800 photo has the same 1.6 shape, so it should decode to
    // exactly 320x200.
    headless::set_monitors({{0, 0, 320, 200}});
    const std::string photo = temp.write("photo.png", png_file(solid_image(1280, 800, {})));
    App app;
    bool scan_before_first_frame = false;
    // Records whether the scanner thread is already running when a frame is presented during
    // `init`.
    headless::on_present([&](WindowHandle) {
        if (app.folder_scanner && app.folder_scanner->thread.joinable())
            scan_before_first_frame = true;
    });
    ASSERT_TRUE(app.init(nullptr, photo));
    headless::on_present(nullptr);
    EXPECT_FALSE(scan_before_first_frame) << "the listing waits until the window is on screen";
    const std::string text = read_whole_file(log);
    const std::size_t init_ms = text.find("] init_ms=");
    ASSERT_NE(init_ms, std::string::npos);
    // 10 is the length of "] init_ms=", so `figure` is the number up to the carriage return; it
    // must be digits with one decimal.
    const std::string figure = text.substr(init_ms + 10, text.find('\r', init_ms) - init_ms - 10);
    EXPECT_EQ(figure.find_first_not_of("0123456789."), std::string::npos) << figure;
    EXPECT_EQ(figure.find('.'), figure.size() - 2) << "one decimal: " << figure;
    // The start decode finishes off-thread, so posted messages are pumped for up to 200 waits of
    // 50 ms.
    for (int i = 0; i < 200 && !app.has_image; ++i) {
        headless::wait_posted(50);
        headless::pump();
    }
    ASSERT_TRUE(app.has_image);
    const std::string decoded = read_whole_file(log);
    const std::size_t line = decoded.find("] decode_ms=");
    ASSERT_NE(line, std::string::npos) << decoded;
    // 12 is the length of "] decode_ms=". The sizes must be the first text after the decode time.
    EXPECT_EQ(decoded.find(" 320x200 (full 1280x800) "), decoded.find(' ', line + 12)) << decoded;
    headless::send(app.hwnd, WM_CLOSE, 0, 0);
}

TEST_F(ShellTest, ModeAndDecodeBoxLines) {
    App app;
    ASSERT_TRUE(app.init(nullptr, image));
    // The App starts immersive on the default 1920x1040 headless work area, and each F11 press
    // toggles the mode.
    EXPECT_FALSE(logged("decode box 1920x1040")) << "the box did not change at start";
    press_f11(app);
    EXPECT_TRUE(logged("mode=normal"));
    press_f11(app);
    EXPECT_TRUE(logged("mode=immersive"));
    headless::set_monitors({{0, 0, 1280, 720}});
    // A DPI change on a 1280x720 monitor makes the App measure again and log the new box.
    headless::send(app.hwnd, WM_DPICHANGED, 0, 0);
    EXPECT_TRUE(logged("decode box 1280x720"));
    EXPECT_EQ(app.decode_box_w, 1280);
    EXPECT_EQ(app.decode_box_h, 720);
    headless::send(app.hwnd, WM_CLOSE, 0, 0);
}

// A new DPI: a normal window takes the rectangle the system suggests, an immersive one keeps
// covering its work area; either way the overlay is drawn again at the new scale.
TEST_F(ShellTest, DpiChangeMovesANormalWindowToTheSuggestedRectangleAndRescalesTheOverlay) {
    const Rect suggested{300, 200, 1500, 1100};
    for (const bool normal : {true, false}) {
        SCOPED_TRACE(normal ? "normal" : "immersive");
        App app;
        ASSERT_TRUE(app.init(nullptr, image));
        if (normal) press_f11(app);
        const int frames = headless::last_frame(app.hwnd).count;
        // 144 DPI is 1.5 times the base of 96, hence the filmstrip scale of 1.5.
        headless::set_dpi(144, suggested);
        EXPECT_EQ(app.dpi, 144u);
        EXPECT_EQ(app.filmstrip.scale, 1.5f);
        EXPECT_GT(headless::last_frame(app.hwnd).count, frames);
        // The immersive window keeps the 1920x1040 work area of the headless monitor.
        const Rect expected = normal ? suggested : Rect{0, 0, 1920, 1040};
        EXPECT_EQ(encode_normal_rect(window_rect_of(app)), encode_normal_rect(expected));
        const headless::Frame frame = headless::last_frame(app.hwnd);
        int client_w = 0, client_h = 0;
        client_size(app.hwnd, client_w, client_h);
        EXPECT_EQ(frame.width, client_w);
        EXPECT_EQ(frame.height, client_h);
        headless::send(app.hwnd, WM_CLOSE, 0, 0);
        // DPI is set back to 96 so the next pass starts from the base scale.
        headless::set_dpi(96);
    }
}

TEST_F(ShellTest, NormalWindowMovedOrSizedByTheUserIsSavedButOnlyReadBackInTheNextRun) {
    // The moved rectangle keeps the default size; the sized one keeps the default top-left corner
    // at 640x480.
    const Rect normal = default_normal_rect({0, 0, 1920, 1040});
    const Rect moved{normal.left - 200, normal.top - 100, normal.right - 200, normal.bottom - 100};
    const Rect sized{normal.left, normal.top, normal.left + 640, normal.top + 480};
    for (const Rect& by_user : {moved, sized}) {  // WM_MOVE alone, then WM_SIZE alone
        forget_saved_rect();
        App app;
        ASSERT_TRUE(app.init(nullptr, image));
        press_f11(app);
        EXPECT_EQ(encode_normal_rect(window_rect_of(app)), encode_normal_rect(normal));
        set_window_pos(app.hwnd, by_user);

        // Back to normal mode within the run: the saved value (none: the default), not this
        // run's; and a mode change unmaximizes.
        headless::set_maximized(app.hwnd, true);
        press_f11(app);
        EXPECT_FALSE(is_zoomed(app.hwnd));
        press_f11(app);
        EXPECT_EQ(encode_normal_rect(window_rect_of(app)), encode_normal_rect(normal));
        set_window_pos(app.hwnd, by_user);
        headless::send(app.hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(saved_rect(), encode_normal_rect(by_user));
    }
}

TEST_F(ShellTest, MaximizedOrMinimizedGeometryIsNeverSaved) {
    const Rect normal = default_normal_rect({0, 0, 1920, 1040});
    for (bool maximize : {true, false}) {
        SCOPED_TRACE(maximize ? "maximized" : "minimized");
        forget_saved_rect();
        App app;
        ASSERT_TRUE(app.init(nullptr, image));
        press_f11(app);
        // Either state holds the window at the full work area, and an explicit `WM_MOVE` reports
        // it. The saved value must still be the normal rectangle from before.
        if (maximize) {
            headless::set_maximized(app.hwnd, true);
        } else {
            headless::set_minimized(app.hwnd, true);
        }
        set_window_pos(app.hwnd, {0, 0, 1920, 1040});
        headless::send(app.hwnd, WM_MOVE, 0, 0);
        headless::send(app.hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(saved_rect(), encode_normal_rect(normal));
    }
}

TEST_F(ShellTest, MinimizeDrawsAnIdAndAnyOtherSizeKindEndsIt) {
    // Both restoring and maximizing must end the minimized state.
    for (WPARAM kind : {SIZE_RESTORED, SIZE_MAXIMIZED}) {
        SCOPED_TRACE(kind);
        App app;
        ASSERT_TRUE(app.init(nullptr, image));
        app.preload_path = "in flight";
        std::uint64_t before = app.last_request_id;

        headless::set_minimized(app.hwnd, true);
        EXPECT_TRUE(app.minimized);
        // Minimizing draws one new request id and gives it to `preload_request_id`, so the answer
        // of the preload in flight no longer matches.
        EXPECT_EQ(app.last_request_id, before + 1);
        EXPECT_EQ(app.preload_request_id, app.last_request_id) << "the preload in flight is stale";
        EXPECT_TRUE(app.preload_path.empty());
        EXPECT_TRUE(logged("minimized"));
        headless::send(app.hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        EXPECT_EQ(app.last_request_id, before + 1) << "only the first notification counts";

        // The size is packed as height 600 in the high word and width 800 in the low word.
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
        // An even number of presses leaves the window in immersive mode, where it started.
        EXPECT_EQ(app.immersive, c.f11_presses % 2 == 0) << c.what;

        headless::send(app.hwnd, WM_CLOSE, 0, 0);
        EXPECT_FALSE(is_window(app.hwnd)) << c.what;
        EXPECT_EQ(headless::quit_code(), 0) << c.what;
        EXPECT_TRUE(logged("MARK wm_destroy")) << c.what;
        std::string stored;
        ASSERT_TRUE(platform::read_setting(setting, stored, 64)) << c.what;
        // The rectangle is saved when the window was in normal mode at any point in the run, even
        // if it went back to immersive.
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
             // A 0x0 work area lets the window be created but leaves the renderer nothing to draw
             // into.
             headless::set_monitors({{0, 0, 0, 0}});
         },
         true},
    };
    for (const Case& c : cases) {
        headless::reset();
        // The log is removed first so that its tail can only come from this pass.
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
