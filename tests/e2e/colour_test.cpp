// The real viewer under Xvfb shows a Display P3 picture in the display's colours: sRGB when no
// colour manager has set the root window's _ICC_PROFILE, that profile when one has, and the new
// one as soon as a colour manager changes it; the emptied image cache fills and evicts again.

#include <gtest/gtest.h>

#include <string>

#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr Bgra MID_RED{60, 80, 200};

std::uint32_t rgb(Bgra c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

TEST(Colour, APictureWithAProfileIsShownInTheDisplaysColours) {
    struct Case {
        const char* name;
        bool root_profile;
        TestSpace display;
    };
    for (const Case& c : {Case{"no colour manager", false, TestSpace::srgb},
                          Case{"_ICC_PROFILE on the root window", true, TestSpace::wide_gamma}}) {
        SCOPED_TRACE(c.name);
        XvfbSession session;
        std::string error;
        ASSERT_TRUE(start_xvfb(session, {}, error)) << error;
        if (c.root_profile) set_root_colour_profile(session, icc_profile(c.display));
        TempFolder folder;
        const std::string path = folder.write(
            "p3.png", with_png_chunk(png_file(solid_image(200, 200, MID_RED)), "iCCP",
                                     iccp_chunk_data(icc_profile(TestSpace::display_p3))));
        ViewerProcess viewer;
        ASSERT_TRUE(launch_viewer(session, {path}, {}, viewer));
        ASSERT_TRUE(wait_for_viewer_window(session, viewer.pid));
        const std::uint32_t wanted =
            rgb(lcms_convert(TestSpace::display_p3, c.display, MID_RED));
        std::uint32_t seen = 0;
        EXPECT_TRUE(wait_until([&] { return near_colour(seen = pixel_at(session, 640, 400), wanted, 1); }))
            << std::hex << "centre is " << seen << ", wanted " << wanted;
    }
}

TEST(Colour, ANewDisplayProfileRedrawsThePictureAndDropsThePreloadedOne) {
    XvfbSession session;
    std::string error;
    ASSERT_TRUE(start_xvfb(session, {}, error)) << error;
    TempFolder folder;
    const std::string log = folder.file("timings.log");
    const std::string p3 = with_png_chunk(png_file(solid_image(200, 200, MID_RED)), "iCCP",
                                          iccp_chunk_data(icc_profile(TestSpace::display_p3)));
    const std::string first = folder.write("a.png", p3);
    folder.write("b.png", p3);
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {first}, {{"TAVREL_TIMING", log}}, viewer));
    const auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    // b.png waits in the image cache, converted for sRGB.
    ASSERT_TRUE(wait_for_log(log, "preload: done "));

    const auto centre_shows = [&](TestSpace display, const char* what) {
        const std::uint32_t wanted = rgb(lcms_convert(TestSpace::display_p3, display, MID_RED));
        std::uint32_t seen = 0;
        EXPECT_TRUE(wait_until([&] { return near_colour(seen = pixel_at(session, 640, 400), wanted, 1); }))
            << what << std::hex << ": centre is " << seen << ", wanted " << wanted;
    };
    centre_shows(TestSpace::srgb, "before");
    set_root_colour_profile(session, icc_profile(TestSpace::wide_gamma));
    centre_shows(TestSpace::wide_gamma, "the picture on screen");
    press_key(session, *window, "Right");
    ASSERT_TRUE(wait_for_log(log, "nav: next idx=1 "));
    centre_shows(TestSpace::wide_gamma, "the preloaded picture");
}

}  // namespace

// A new display profile empties the image cache while it holds pictures: the walk after it
// fills the cache past its budget again, and eviction must find only the new entries.
TEST(Colour, StepsAfterANewDisplayProfileEvictAsBefore) {
    XvfbSession session;
    std::string error;
    // A large screen makes each picture large, so the budget is passed within a few steps.
    ASSERT_TRUE(start_xvfb(session, {.width = 3840, .height = 2400}, error)) << error;
    TempFolder folder;
    const std::string log = folder.file("timings.log");
    const std::string picture = jpeg_file(solid_image(3840, 2400, MID_RED));
    constexpr int COUNT = 24;
    for (int i = 0; i < COUNT; ++i) folder.write("p" + std::to_string(100 + i) + ".jpg", picture);
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {folder.file("p100.jpg")}, {{"TAVREL_TIMING", log}}, viewer));
    const auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_log(log, "scan: "));
    int index = 0;
    const auto step = [&] {
        const std::size_t from = log_messages(log).size();
        press_key(session, *window, "Right");
        ++index;
        ASSERT_TRUE(wait_for_log(log, "nav: next idx=" + std::to_string(index) + " ", from))
            << "no step to " << index;
    };
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(step());
    ASSERT_TRUE(wait_for_log(log, "preload: done "));

    set_root_colour_profile(session, icc_profile(TestSpace::wide_gamma));
    const auto changed = wait_for_log(log, "colour: display profile changed ");
    ASSERT_TRUE(changed);
    while (index + 1 < COUNT && !wait_for_log(log, "cache: evict ", changed->index, 0ms))
        ASSERT_NO_FATAL_FAILURE(step());
    EXPECT_TRUE(wait_for_log(log, "cache: evict ", changed->index, 0ms)) << "the budget was never passed";
    ASSERT_NO_FATAL_FAILURE(step());
    EXPECT_FALSE(wait_for_exit(viewer, 0ms)) << "the viewer ended";
}
