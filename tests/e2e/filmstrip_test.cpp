// The real viewer under Xvfb: the pointer at the bottom edge brings up the strip, and a click on
// a thumbnail cell opens that file.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

int brightness(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF));
}

TEST(Filmstrip, AppearsAtTheBottomEdgeAndOpensTheClickedFile) {
    constexpr std::uint32_t first = 0x3060C0, second = 0xC06030;
    // As large as the screen, so that the picture fills the window at Fit.
    XvfbSession session;
    TempFolder temp;
    const std::string log = temp.file("timings.log");
    temp.write("a.png", png_file(solid_image(1280, 800, {0xC0, 0x60, 0x30})));
    temp.write("b.png", png_file(solid_image(1280, 800, {0x30, 0x60, 0xC0})));
    temp.write("c.png", png_file(solid_image(1280, 800, {0x30, 0xC0, 0x30})));

    std::string error;
    ASSERT_TRUE(start_xvfb(session, {}, error)) << error;
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {temp.file("a.png")}, {{"TAVREL_TIMING", log}}, viewer));
    auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_log(log, "first_render_ms="));
    ASSERT_TRUE(wait_for_log(log, "scan: count=3 "));
    const XRect client = client_rect(session, *window);
    const int cx = client.x + client.width / 2;
    const int bottom = client.y + client.height - 1;
    // Left of the empty slot before the first file: only the strip's background is there.
    const int background_x = client.x + client.width / 2 - 250;
    // The log line comes before the frame reaches the screen: wait for the picture itself.
    std::uint32_t before = 0;
    EXPECT_TRUE(wait_until([&] {
        before = pixel_at(session, background_x, bottom - 10);
        return near_colour(before, first);
    })) << std::hex << before;

    move_pointer(session, cx, client.y + client.height / 2);
    move_pointer(session, cx, bottom);
    ASSERT_TRUE(wait_for_log(log, "filmstrip: show"));
    EXPECT_TRUE(wait_for_log(log, "filmstrip: info a.png (1280 x 800)     1 / 3"));
    EXPECT_TRUE(wait_for_log(log, "filmstrip: geometry start=0 count=2 "));
    EXPECT_TRUE(wait_until(
        [&] { return brightness(pixel_at(session, background_x, bottom - 10)) <
                     brightness(before) * 2 / 3; },
        5s))
        << "the strip's band is not darker";

    const XRect band{client.x, client.y + client.height - 80, client.width, 80};
    const XRect caption{client.x, client.y + client.height - 106, client.width, 22};
    const Screenshot shot = capture(session, {client.x, band.y - 40, client.width, 120});
    // Beside the viewed folder, not in it: the viewer would list the new PNG.
    const TempFolder shots;
    save_png(shot, shots.file("strip.png"));
    if (const char* keep = std::getenv("TAVREL_E2E_SHOTS")) save_png(shot, keep);
    // The caption: light text over the dark blue picture.
    const Screenshot text = capture(session, caption);
    int light = 0;
    for (std::uint32_t px : text.pixels) light += brightness(px) > 600;
    EXPECT_GT(light, 20) << "no caption text";

    // The cell right of the centre holds the next file.
    click(session, cx + 98, bottom - 40, 1);
    EXPECT_TRUE(wait_for_log(log, "filmstrip: info b.png (1280 x 800)     2 / 3"));
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(pixel_at(session, cx, client.y + client.height / 2), second); },
        5s));
}

// A changed Xft.dpi (as xrdb or a settings daemon writes it) rescales the strip at once, with the
// pointer resting where it was.
TEST(Filmstrip, RescalesWhenXftDpiChanges) {
    XvfbSession session;
    TempFolder temp;
    const std::string log = temp.file("timings.log");
    temp.write("a.png", png_file(solid_image(1280, 800, {0xF0, 0xF0, 0xF0})));
    temp.write("b.png", png_file(solid_image(1280, 800, {0xF0, 0xF0, 0xF0})));
    std::string error;
    ASSERT_TRUE(start_xvfb(session, {}, error)) << error;
    set_resources(session, "Xft.dpi:\t96\n");
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {temp.file("a.png")}, {{"TAVREL_TIMING", log}}, viewer));
    auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_log(log, "scan: count=2 "));
    const XRect client = client_rect(session, *window);
    const int x = client.x + 40;
    const int bottom = client.y + client.height - 1;
    move_pointer(session, client.x + client.width / 2, bottom);
    ASSERT_TRUE(wait_for_log(log, "filmstrip: geometry start=0 count=2 cellw=92 cellh=68 "));
    // At 96 DPI the band darkens the last 114 rows (the strip's 80 and a fade of 34 above it); at
    // 192 twice as many.
    const int probe_y = bottom - 180;
    // The picture may still be on its way when the strip is laid out.
    std::uint32_t light = 0;
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(light = pixel_at(session, x, probe_y), 0xF0F0F0); }, 5s))
        << std::hex << light;
    EXPECT_LT(brightness(pixel_at(session, x, bottom - 10)), brightness(light) * 2 / 3);

    set_resources(session, "Xft.antialias:\t1\nXft.dpi:\t192\n");
    EXPECT_TRUE(wait_until(
        [&] { return brightness(pixel_at(session, x, probe_y)) < brightness(light) * 9 / 10; }, 5s))
        << "the band did not grow";
    save_png(capture(session, {client.x, bottom - 300, client.width, 300}),
             temp.file("strip-192.png"));
}

// At 192 dpi on a 1920 x 1080 screen, at file 20 of 20: the thumbnails fill from the current
// cell outward, the current cell's frame is whole at the screen's bottom edge in the immersive
// window, and the framed window still shows the next arrow.
TEST(Filmstrip, At192DpiFillsFromTheCurrentCellAndKeepsTheFrameAndTheArrowsOnScreen) {
    XvfbSession session;
    TempFolder temp;
    const std::string log = temp.file("timings.log");
    for (int i = 1; i <= 20; ++i)
        temp.write(fmt::format("{:02}.png", i), png_file(solid_image(192, 108, {0x40, 0x30, 0x30})));
    std::string error;
    ASSERT_TRUE(start_xvfb(session, {.width = 1920, .height = 1080}, error)) << error;
    set_resources(session, "Xft.dpi:\t192\n");
    ViewerProcess viewer;
    // Its own settings folder: the framed window's rectangle is the default one and is saved there.
    ASSERT_TRUE(launch_viewer(session, {temp.file("20.png")},
                              {{"TAVREL_TIMING", log}, {"XDG_CONFIG_HOME", temp.file("config")}},
                              viewer));
    auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_log(log, "first_render_ms="));
    ASSERT_TRUE(wait_for_log(log, "scan: count=20 "));
    XRect client = client_rect(session, *window);
    ASSERT_EQ(client.height, 1080) << "the immersive window covers the screen";

    move_pointer(session, 960, 540);
    move_pointer(session, 960, 1079);
    const auto shown = wait_for_log(log, "filmstrip: show");
    ASSERT_TRUE(shown);
    const auto first = wait_for_log(log, "thumb: request ", shown->index);
    ASSERT_TRUE(first);
    EXPECT_NE(first->message.find(" idx=19"), std::string::npos) << first->message;

    // The current cell is centred; its frame's bottom line keeps 3 * s rows from the edge.
    const auto light = [&](const XRect& rect) {
        const Screenshot shot = capture(session, rect);
        int count = 0;
        for (std::uint32_t px : shot.pixels) count += brightness(px) > 600;
        return count;
    };
    EXPECT_TRUE(wait_until([&] { return light({900, 1080 - 16, 120, 10}) > 0; }, 5s))
        << "no frame line above the edge";
    EXPECT_EQ(light({900, 1080 - 6, 120, 6}), 0) << "the frame reaches the screen's last rows";
    if (const char* keep = std::getenv("TAVREL_E2E_SHOTS"))
        save_png(capture(session, {0, 1080 - 240, 1920, 240}), std::string(keep) + "-immersive.png");

    press_key(session, *window, "F11");
    ASSERT_TRUE(wait_for_log(log, "mode=normal"));
    EXPECT_TRUE(wait_until([&] {
        client = client_rect(session, *window);
        return client.width == 1382;
    })) << client.width;
    move_pointer(session, client.x + client.width / 2, client.y + client.height / 2);
    move_pointer(session, client.x + client.width / 2, client.y + client.height - 1);
    // Right of the current cell only the next arrow can be light: the slots there are empty.
    const XRect right_of_current{client.x + client.width / 2 + 110, client.y + client.height - 148,
                                 client.width / 2 - 110, 136};
    EXPECT_TRUE(wait_until([&] { return light(right_of_current) > 10; }, 5s))
        << "no next arrow in the framed window";
    if (const char* keep = std::getenv("TAVREL_E2E_SHOTS"))
        save_png(capture(session, client), std::string(keep) + "-framed.png");
}

}  // namespace
