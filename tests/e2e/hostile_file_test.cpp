// The real viewer meeting a file that would take many seconds to decode whole: a step past it
// shows the next picture without waiting for it, and Escape during it exits at once.

#include <gtest/gtest.h>

#include <string>

#include "support/hostile_files.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

TEST(HostileFile, AStepPastASlowFileIsNotHeldUpAndEscapeExitsDuringOne) {
    TempFolder temp;
    const std::string log = temp.file("timings.log");
    temp.write("1.png", png_file(solid_image(160, 120, {20, 20, 224})));  // red
    // Under the sanitizers this takes far longer than any wait below, and is decoded both by
    // the preload and by the step onto it.
    temp.write("2.png", png_zeros(16384, 16384, false));
    temp.write("3.png", png_file(solid_image(160, 120, {64, 192, 32})));  // green
    XvfbSession session;
    std::string error;
    ASSERT_TRUE(start_xvfb(session, {}, error)) << error;
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {temp.file("1.png")}, {{"TAVREL_TIMING", log}}, viewer));
    const auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_log(log, "first_render_ms="));
    ASSERT_TRUE(wait_for_log(log, "scan: "));

    const std::string slow = "cache: miss " + temp.file("2.png");
    press_key(session, *window, "Right");
    const auto first_miss = wait_for_log(log, slow);
    ASSERT_TRUE(first_miss);
    press_key(session, *window, "Right");
    const auto shown = wait_for_log(log, "nav: next idx=2", first_miss->index);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(pixel_at(session, centre_x, centre_y), 0x20C040); }));

    // Back onto the slow file, and Escape while it decodes.
    press_key(session, *window, "Left");
    ASSERT_TRUE(wait_for_log(log, slow, shown->index));
    press_key(session, *window, "Escape");
    EXPECT_EQ(wait_for_exit(viewer, 5s), 0);
}

}  // namespace
