// The real viewer under Xvfb: the everyday keys beside the arrows: stepping, zooming, fitting,
// fullscreen, the slideshow and closing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr int screen_w = 1280, screen_h = 800;  // Xvfb's screen, a single monitor
constexpr int centre_x = screen_w / 2;

struct Keys {
    XvfbSession session;
    TempFolder temp;
    std::string log = temp.file("timings.log");
    ViewerProcess viewer;
    XWindowId window = 0;
    std::vector<NamedPicture> files = natural_order_pictures();
};

// Xvfb, a panel's work area when asked for (with no manager, the viewer reads it as it is), the
// five pictures of natural order and the viewer on the one at `first`, shown and listed.
void start(Keys& keys, std::size_t first, bool window_manager = false,
           const XRect* work_area = nullptr) {
    std::string error;
    ASSERT_TRUE(start_xvfb(keys.session, {.window_manager = window_manager}, error)) << error;
    if (work_area) set_work_area(keys.session, *work_area);
    for (const NamedPicture& f : keys.files) keys.temp.write(f.name, f.bytes);
    ASSERT_TRUE(launch_viewer(keys.session, {keys.temp.file(keys.files[first].name)},
                              {{"TAVREL_TIMING", keys.log}}, keys.viewer));
    auto window = wait_for_viewer_window(keys.session, keys.viewer.pid);
    ASSERT_TRUE(window);
    keys.window = *window;
    ASSERT_TRUE(wait_for_log(keys.log, "first_render_ms="));
    ASSERT_TRUE(wait_for_log(keys.log, "scan: count=5 "));
}

void expect_centre(Keys& keys, std::uint32_t colour) {
    const XRect client = client_rect(keys.session, keys.window);
    std::uint32_t seen = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            seen =
                pixel_at(keys.session, client.x + client.width / 2, client.y + client.height / 2);
            return near_colour(seen, colour);
        },
        5s))
        << std::hex << "centre is " << seen << " not " << colour;
}

// Presses the keys, holding Control around them when asked, and answers the log's size before.
std::size_t press(Keys& keys, const std::vector<const char*>& names, bool control = false) {
    const std::size_t from = log_messages(keys.log).size();
    if (control) key_down(keys.session, keys.window, "Control_L");
    for (const char* name : names) press_key(keys.session, keys.window, name);
    if (control) key_up(keys.session, "Control_L");
    return from;
}

bool has_state(Keys& keys, std::string_view state) {
    const std::vector<std::string> states = window_states(keys.session, keys.window);
    return std::find(states.begin(), states.end(), state) != states.end();
}

std::string describe(const XRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

TEST(Keys, SpacePageDownBackSpaceAndPageUpStepAsTheArrowsDo) {
    Keys keys;
    ASSERT_NO_FATAL_FAILURE(start(keys, 0));
    const struct {
        const char* key;
        const char* nav;
        std::size_t shown;
    } steps[] = {{"space", "nav: next idx=1 ", 1},
                 {"Next", "nav: next idx=2 ", 2},
                 {"BackSpace", "nav: prev idx=1 ", 1},
                 {"Prior", "nav: prev idx=0 ", 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        const std::size_t from = press(keys, {step.key});
        auto nav = wait_for_log(keys.log, "nav: ", from);
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav->message.starts_with(step.nav)) << nav->message;
        expect_centre(keys, keys.files[step.shown].colour);
    }
}

// The picture is centred: a zoom around the window's centre leaves it unpanned.
TEST(Keys, PlusAndMinusZoomAroundTheCentreAndZeroFits) {
    Keys keys;
    keys.files = {{"large.jpg", 0x3080C0, jpeg_file(solid_image(2560, 1600, bgra_of(0x3080C0)))}};
    std::string error;
    ASSERT_TRUE(start_xvfb(keys.session, {}, error)) << error;
    ASSERT_TRUE(launch_viewer(keys.session, {keys.temp.write("large.jpg", keys.files[0].bytes)},
                              {{"TAVREL_TIMING", keys.log}}, keys.viewer));
    auto window = wait_for_viewer_window(keys.session, keys.viewer.pid);
    ASSERT_TRUE(window);
    keys.window = *window;
    ASSERT_TRUE(wait_for_log(keys.log, "first_render_ms="));
    const std::string fit = "view: scale=0.5000 offset=(0.0,0.0) pan=(0.0,0.0) mode=Fit";
    const std::string zoomed_in =
        "view: scale=0.6250 offset=(-160.0,-100.0) pan=(0.0,0.0) mode=Custom";
    const struct {
        const char* what;
        std::vector<const char*> keys;
        bool control;
        std::string view;  // the last view line the keys give
    } cases[] = {
        {"=", {"equal"}, false, zoomed_in},
        {"-", {"minus"}, false, fit},
        {"keypad +", {"KP_Add"}, false, zoomed_in},
        {"keypad -", {"KP_Subtract"}, false, fit},
        {"Ctrl+plus", {"plus"}, true, zoomed_in},
        {"Ctrl+minus", {"minus"}, true, fit},
        {"0 after two steps in", {"equal", "equal", "0"}, false, fit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = press(keys, c.keys, c.control);
        // One view line per key; the last is where the keys leave the view.
        ASSERT_TRUE(wait_until([&] {
            std::size_t lines = 0;
            const std::vector<std::string> messages = log_messages(keys.log);
            for (std::size_t i = from; i < messages.size(); ++i)
                lines += messages[i].starts_with("view: ");
            return lines >= c.keys.size();
        }));
        std::string last;
        for (const std::string& message : log_messages(keys.log))
            if (message.starts_with("view: ")) last = message;
        EXPECT_EQ(last, c.view);
    }
}

// With no window manager the viewer sets the state itself and covers the monitor, panel
// included; a manager is asked instead, and gives back the window it had.
TEST(Keys, FCoversTheWholeMonitorAndEscapeLeavesItBeforeClosing) {
    for (bool window_manager : {false, true}) {
        SCOPED_TRACE(window_manager ? "openbox" : "no window manager");
        Keys keys;
        const XRect panel_work_area{0, 0, screen_w, screen_h - 40};
        ASSERT_NO_FATAL_FAILURE(
            start(keys, 0, window_manager, window_manager ? nullptr : &panel_work_area));
        const XRect work = work_area(keys.session);
        const XRect monitor{0, 0, screen_w, screen_h};
        ASSERT_TRUE(wait_until([&] { return client_rect(keys.session, keys.window) == work; }));

        for (const char* leave : {"f", "Escape"}) {
            SCOPED_TRACE(leave);
            std::size_t from = press(keys, {"f"});
            EXPECT_TRUE(wait_for_log(keys.log, "mode=fullscreen", from));
            EXPECT_TRUE(wait_until([&] {
                return has_state(keys, "_NET_WM_STATE_FULLSCREEN") &&
                       client_rect(keys.session, keys.window) == monitor;
            })) << describe(client_rect(keys.session, keys.window));
            expect_centre(keys, keys.files[0].colour);

            from = press(keys, {leave});
            EXPECT_TRUE(wait_for_log(keys.log, "mode=immersive", from));
            EXPECT_TRUE(wait_until([&] {
                return !has_state(keys, "_NET_WM_STATE_FULLSCREEN") &&
                       client_rect(keys.session, keys.window) == work;
            })) << describe(client_rect(keys.session, keys.window));
            EXPECT_FALSE(wait_for_exit(keys.viewer, 0ms)) << "left fullscreen, still open";
        }
        press(keys, {"Escape"});
        EXPECT_EQ(wait_for_exit(keys.viewer), 0);
        EXPECT_EQ(log_marks(keys.log), shutdown_marks);
    }
}

// The framed window comes back from fullscreen as it was; F11 there leaves fullscreen first.
TEST(Keys, F11InFullscreenGivesBackTheFramedWindow) {
    Keys keys;
    ASSERT_NO_FATAL_FAILURE(start(keys, 0, true));
    // 72 % x 78 % of the work area, centred, as the viewer computes it.
    const XRect work = work_area(keys.session);
    const int w = static_cast<int>(static_cast<float>(work.width) * 0.72f);
    const int h = static_cast<int>(static_cast<float>(work.height) * 0.78f);
    const XRect framed{work.x + (work.width - w) / 2, work.y + (work.height - h) / 2, w, h};
    std::size_t from = press(keys, {"F11"});
    ASSERT_TRUE(wait_for_log(keys.log, "mode=normal", from));
    // The frame arrives from the window manager after the move: wait for both.
    ASSERT_TRUE(wait_until([&] {
        return outer_rect(keys.session, keys.window) == framed &&
               client_rect(keys.session, keys.window) != framed;
    }));
    press(keys, {"f"});
    EXPECT_TRUE(wait_until([&] {
        return client_rect(keys.session, keys.window) == XRect{0, 0, screen_w, screen_h};
    }));
    from = press(keys, {"F11"});
    EXPECT_TRUE(wait_for_log(keys.log, "mode=normal", from));
    EXPECT_TRUE(wait_until([&] {
        return !has_state(keys, "_NET_WM_STATE_FULLSCREEN") &&
               outer_rect(keys.session, keys.window) == framed &&
               client_rect(keys.session, keys.window) != framed;
    })) << describe(outer_rect(keys.session, keys.window))
        << " vs " << describe(framed);
}

// Started on the last file, the first step of the slideshow goes round to the first.
TEST(Keys, SlideshowGoesRoundWithItsSignShownAndAStepKeyEndsIt) {
    Keys keys;
    ASSERT_NO_FATAL_FAILURE(start(keys, 4));
    // Right of the toast, in the middle of the sign's panel but off its glyph.
    const int sign_x = screen_w - 12 - 40, sign_y = 28;
    const std::uint32_t background = pixel_at(keys.session, sign_x, sign_y);

    std::size_t from = press(keys, {"s"});
    EXPECT_TRUE(wait_for_log(keys.log, "slideshow: start", from));
    EXPECT_TRUE(wait_until([&] { return pixel_at(keys.session, sign_x, sign_y) != background; }))
        << "no sign of the slideshow";
    // Not into the viewed folder: the viewer would list it.
    const TempFolder shots;
    save_png(capture(keys.session, {screen_w - 120, 0, 120, 60}), shots.file("slideshow-sign.png"));
    auto nav = wait_for_log(keys.log, "nav: ", from, 15s);
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->message.starts_with("nav: next idx=0 ")) << nav->message;
    expect_centre(keys, keys.files[0].colour);

    from = press(keys, {"Right"});
    EXPECT_TRUE(wait_for_log(keys.log, "slideshow: stop", from));
    nav = wait_for_log(keys.log, "nav: ", from);
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->message.starts_with("nav: next idx=1 ")) << nav->message;
    EXPECT_TRUE(wait_until([&] { return pixel_at(keys.session, sign_x, sign_y) == background; }))
        << "the sign stays";
}

TEST(Keys, QCloses) {
    Keys keys;
    ASSERT_NO_FATAL_FAILURE(start(keys, 0));
    press(keys, {"q"});
    EXPECT_EQ(wait_for_exit(keys.viewer), 0);
    EXPECT_EQ(log_marks(keys.log), shutdown_marks);
}

}  // namespace
