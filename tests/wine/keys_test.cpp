// tavrel.exe under Wine: the everyday keys beside the arrows: stepping, zooming, fitting,
// fullscreen, the slideshow and closing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/wine_viewer.h"
#include "support/xvfb_session.h"

namespace {

constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

using WineKeys = WineViewerTest;

void expect_centre(XvfbSession& session, std::uint32_t colour) {
    std::uint32_t seen = 0;
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(seen = pixel_at(session, centre_x, centre_y), colour); }, 5s))
        << std::hex << "centre is " << seen << " not " << colour;
}

TEST_F(WineKeys, StepZoomFullscreenSlideshowAndClose) {
    const std::vector<NamedPicture> files = natural_order_pictures();
    for (const NamedPicture& f : files) temp.write(f.name, f.bytes);
    ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.file(files[0].name))}));
    ASSERT_TRUE(wait_for_log(log, "first_render_ms=", 0, 30s));
    ASSERT_TRUE(wait_for_log(log, "scan: count=5 index=0 "));

    // Each key and the first line it gives. The pictures are smaller than the window, so Fit is
    // 1:1 and a zoom around the window's centre leaves them unpanned.
    const struct {
        const char* key;
        const char* line;
    } presses[] = {
        {"space", "nav: next idx=1 "},
        {"Next", "nav: next idx=2 "},
        {"BackSpace", "nav: prev idx=1 "},
        {"Prior", "nav: prev idx=0 "},
        {"equal", "view: scale=1.2500 offset=(540.0,325.0) pan=(0.0,0.0) mode=Custom"},
        {"minus", "view: scale=1.0000 offset=(560.0,340.0) pan=(0.0,0.0) mode=Fit"},
        {"KP_Add", "view: scale=1.2500 "},
        {"0", "view: scale=1.0000 offset=(560.0,340.0) pan=(0.0,0.0) mode=Fit"},
        {"f", "mode=fullscreen"},
        {"Escape", "mode=immersive"},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.key);
        const std::size_t from = log_messages(log).size();
        press_key(session, window, p.key);
        auto hit = wait_for_log(log, std::string(p.line).substr(0, 5), from);
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit->message.starts_with(p.line)) << hit->message;
    }
    EXPECT_FALSE(wait_for_exit(*viewer, 0ms)) << "Escape only left fullscreen";
    expect_centre(session, files[0].colour);

    std::size_t from = log_messages(log).size();
    press_key(session, window, "s");
    auto nav = wait_for_log(log, "nav: ", from, 15s);
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->message.starts_with("nav: next idx=1 ")) << nav->message;
    expect_centre(session, files[1].colour);

    press_key(session, window, "q");
    EXPECT_EQ(wait_for_exit(*viewer, 30s), 0);
}

}  // namespace
