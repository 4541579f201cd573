// The real viewer under Xvfb playing an animated GIF: the frames follow each other on screen and
// loop, and the start of playback is logged.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

TEST(Animation, AnimatedGifPlaysAndLoops) {
    XvfbSession session;
    TempFolder temp;
    const std::string log = temp.file("timings.log");
    // Three 200 x 100 frames, each drawn as a rectangle offset on the screen, with the third
    // only covering the right half so that composition shows through on the left.
    const std::string gif = animated_gif_file(200, 100,
                                              {{solid_image(200, 100, {0, 0, 255}), 0, 0, 30},
                                               {solid_image(200, 100, {0, 255, 0}), 0, 0, 30},
                                               {solid_image(100, 100, {255, 0, 0}), 100, 0, 30}});
    const std::string path = temp.write("spin.gif", gif);

    std::string error;
    ASSERT_TRUE(start_xvfb(session, {}, error)) << error;
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {path}, {{"TAVREL_TIMING", log}}, viewer));
    ASSERT_TRUE(wait_for_viewer_window(session, viewer.pid));

    auto started = wait_for_log(log, "anim: ");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->message, "anim: frames=3 first_delay_ms=300");

    // The image is shown 1:1 in the middle: its right half is at x 640..740, its left half at
    // 540..640. Frame by frame, and back to the first.
    const int right = centre_x + 50, left = centre_x - 50;
    struct Step {
        std::uint32_t right, left;
    };
    const Step steps[] = {
        {0xFF0000, 0xFF0000}, {0x00FF00, 0x00FF00}, {0x0000FF, 0x00FF00}, {0xFF0000, 0xFF0000}};
    for (const Step& s : steps) {
        std::uint32_t seen_right = 0, seen_left = 0;
        EXPECT_TRUE(wait_until(
            [&] {
                seen_right = pixel_at(session, right, centre_y);
                seen_left = pixel_at(session, left, centre_y);
                return near_colour(seen_right, s.right) && near_colour(seen_left, s.left);
            },
            5s))
            << std::hex << "waiting for " << s.right << "/" << s.left << ", saw " << seen_right
            << "/" << seen_left;
    }
}

}  // namespace
