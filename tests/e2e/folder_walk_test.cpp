// The real viewer under Xvfb stepping through a folder: natural order, the ends of the list, a
// held key that must not leave a backlog behind, and which codec modules listing it loads.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

struct Walk {
    XvfbSession session;
    TempFolder temp;
    std::string log = temp.file("timings.log");
    ViewerProcess viewer;
    XWindowId window = 0;
};

// Opens the viewer on `first` (relative to `working_dir` when given) and waits until its picture is
// shown and the folder is listed.
void start(Walk& walk, const std::string& first, const std::string& working_dir = {}) {
    std::string error;
    ASSERT_TRUE(start_xvfb(walk.session, {}, error)) << error;
    ASSERT_TRUE(launch_viewer(walk.session, {first}, {{"TAVREL_TIMING", walk.log}}, walk.viewer,
                              working_dir));
    auto window = wait_for_viewer_window(walk.session, walk.viewer.pid);
    ASSERT_TRUE(window);
    walk.window = *window;
    ASSERT_TRUE(wait_for_log(walk.log, "first_render_ms="));
    ASSERT_TRUE(wait_for_log(walk.log, "scan: "));
}

void expect_centre(Walk& walk, std::uint32_t colour) {
    std::uint32_t seen = 0;
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(seen = pixel_at(walk.session, centre_x, centre_y), colour); }, 5s))
        << std::hex << "centre is " << seen << " not " << colour;
}

std::size_t count_from(const std::vector<std::string>& messages, std::size_t from,
                       std::string_view prefix) {
    std::size_t count = 0;
    for (std::size_t i = from; i < messages.size(); ++i) count += messages[i].starts_with(prefix);
    return count;
}

// Every step to another entry looks the file up in the image cache first.
std::size_t steps_taken(const std::vector<std::string>& messages, std::size_t from) {
    return count_from(messages, from, "cache: hit ") + count_from(messages, from, "cache: miss ");
}

TEST(FolderWalk, ArrowsWalkInNaturalOrderAndStopAtBothEnds) {
    const std::vector<NamedPicture> files = natural_order_pictures();
    Walk walk;
    for (const NamedPicture& f : files) walk.temp.write(f.name, f.bytes);
    walk.temp.write("notes.txt", "not a picture");
    // Named relative to the folder the viewer starts in, as from a shell.
    start(walk, "img1.png", walk.temp.path);
    EXPECT_TRUE(wait_for_log(walk.log, "scan: count=5 index=0 "));
    expect_centre(walk, files[0].colour);

    // A key pressed at an end does nothing: the key after it moves from that end.
    struct Step {
        std::vector<const char*> keys;
        const char* nav;  // the first navigation line the keys give
        int shown;
    };
    const std::vector<Step> steps = {
        {{"Right"}, "nav: next idx=1 ", 1},         {{"Right"}, "nav: next idx=2 ", 2},
        {{"Right"}, "nav: next idx=3 ", 3},         {{"Right"}, "nav: next idx=4 ", 4},
        {{"Right", "Left"}, "nav: prev idx=3 ", 3}, {{"Left"}, "nav: prev idx=2 ", 2},
        {{"Left"}, "nav: prev idx=1 ", 1},          {{"Left"}, "nav: prev idx=0 ", 0},
        {{"Left", "Right"}, "nav: next idx=1 ", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.nav);
        const std::size_t from = log_messages(walk.log).size();
        for (const char* key : step.keys) press_key(walk.session, walk.window, key);
        auto nav = wait_for_log(walk.log, "nav: ", from);
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav->message.starts_with(step.nav)) << nav->message;
        EXPECT_NE(nav->message.find(" render_ms="), std::string::npos) << nav->message;
        EXPECT_EQ(steps_taken(log_messages(walk.log), from), 1u) << "one step, not two";
        expect_centre(walk, files[static_cast<std::size_t>(step.shown)].colour);
    }
}

// Large pictures decode slower than the key repeats, so the walk runs through cache misses,
// replaced requests and interim pictures. After the key is let go, the viewer must come to rest
// on the entry as many steps on as presses arrived, and not go on walking through queued input.
TEST(FolderWalk, HeldKeyWalksWithoutABacklog) {
    constexpr int count = 36;
    auto colour_of = [](int i) {  // six steps of red by six of green: all far apart
        return static_cast<std::uint32_t>(i % 6 * 50) << 16 |
               static_cast<std::uint32_t>(i / 6 * 50) << 8 | 0x80;
    };
    Walk walk;
    for (int i = 0; i < count; ++i)
        walk.temp.write(fmt::format("p{}.jpg", i + 1),
                        jpeg_file(solid_image(2400, 1600, bgra_of(colour_of(i)))));
    start(walk, walk.temp.file("p1.jpg"));
    expect_centre(walk, colour_of(0));

    ASSERT_TRUE(set_key_repeat(walk.session, true, 200, 25));
    listen_for_keys(walk.session, walk.window);
    const std::size_t from = log_messages(walk.log).size();
    key_down(walk.session, walk.window, "Right");
    std::this_thread::sleep_for(500ms);  // the hold itself: about a dozen repeats
    key_up(walk.session, "Right");
    const int presses = key_presses_heard(walk.session, "Right");
    ASSERT_GE(presses, 4) << "the server did not repeat the key";
    ASSERT_LT(presses, count) << "the walk must not reach the end";

    // At rest: every press became one step, and the entry it leads to is on screen.
    const std::string last_nav = "nav: next idx=" + std::to_string(presses) + " ";
    EXPECT_TRUE(wait_until(
        [&] {
            std::vector<std::string> messages = log_messages(walk.log);
            return steps_taken(messages, from) == static_cast<std::size_t>(presses) &&
                   wait_for_log(walk.log, last_nav, from, 0ms);
        },
        3s))
        << "steps " << steps_taken(log_messages(walk.log), from) << " for " << presses
        << " presses";
    expect_centre(walk, colour_of(presses));

    // Nothing is left queued: the next key is the next thing that happens.
    const std::size_t before_left = log_messages(walk.log).size();
    press_key(walk.session, walk.window, "Left");
    auto nav = wait_for_log(walk.log, "nav: ", before_left);
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->message.starts_with("nav: prev idx=" + std::to_string(presses - 1) + " "))
        << nav->message;
    EXPECT_EQ(steps_taken(log_messages(walk.log), before_left), 1u);
    expect_centre(walk, colour_of(presses - 1));
}

// Listing a folder asks a codec module whether its decoder is there only for a file that needs
// it: a folder of JPEGs and PNGs never maps the HEIF module or libheif, one with a HEIC does.
TEST(FolderWalk, OnlyAFolderWithAHeifFileLoadsTheHeifModule) {
    const std::string heic = heic_file(solid_image(64, 64, bgra_of(0x3060A0)), false);
    if (heic.empty()) GTEST_SKIP() << "libheif has no HEVC encoder here";
    struct Case {
        bool with_heic;
        const char* scan;
        bool heif_mapped;
    };
    for (const Case c : {Case{false, "scan: count=2 index=0 ", false},
                         Case{true, "scan: count=3 index=0 ", true}}) {
        SCOPED_TRACE(c.with_heic ? "with a HEIC" : "JPEG and PNG only");
        Walk walk;
        walk.temp.write("a.jpg", jpeg_file(solid_image(64, 64, bgra_of(0x804020))));
        walk.temp.write("b.png", png_file(solid_image(64, 64, bgra_of(0x208040))));
        if (c.with_heic) walk.temp.write("c.heic", heic);
        start(walk, walk.temp.file("a.jpg"));
        EXPECT_TRUE(wait_for_log(walk.log, c.scan, 0, 0ms));
        std::ostringstream maps;
        maps << std::ifstream("/proc/" + std::to_string(walk.viewer.pid) + "/maps").rdbuf();
        ASSERT_NE(maps.str().find("/tavrel"), std::string::npos) << "the viewer's maps are unread";
        EXPECT_EQ(maps.str().find("tavrel-heif.so") != std::string::npos, c.heif_mapped);
        EXPECT_EQ(maps.str().find("libheif") != std::string::npos, c.heif_mapped);
        EXPECT_EQ(maps.str().find("libde265") != std::string::npos, c.heif_mapped);
    }
}

}  // namespace
