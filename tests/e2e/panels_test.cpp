// The real viewer under Xvfb: the information and key panels, and the window's title as the
// user steps.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/image_fixtures.h"
#include "support/photo_exif.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

// Members are built in declaration order, so temp exists before log's initializer asks it for a
// path.
struct ViewerRun {
    TempFolder temp;
    std::string log = temp.file("timings.log");
    XvfbSession session;
    ViewerProcess viewer;
    XWindowId window = 0;

    // Starts the viewer on `first` and waits for its picture and the folder's listing.
    void start(const std::string& first, int count) {
        std::string error;
        ASSERT_TRUE(start_xvfb(session, {}, error)) << error;
        ASSERT_TRUE(launch_viewer(session, {temp.file(first)}, {{"TAVREL_TIMING", log}}, viewer));
        const auto found = wait_for_viewer_window(session, viewer.pid);
        ASSERT_TRUE(found);
        window = *found;
        // The first picture's line comes before the folder's listing, so the two waits go in this
        // order.
        ASSERT_TRUE(wait_for_log(log, "first_render_ms="));
        // The space after the count keeps a listing of, say, 20 files from matching count=2.
        ASSERT_TRUE(wait_for_log(log, "scan: count=" + std::to_string(count) + " "));
    }
};

// Light text pixels in a rectangle of the screen.
int light_pixels(XvfbSession& session, const XRect& rect) {
    const Screenshot shot = capture(session, rect);
    int light = 0;
    for (std::uint32_t px : shot.pixels)
        light += ((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF)) > 540;
    return light;
}

TEST(Panels, InformationPanelShowsTheExifFieldsAndTheKeyPanelTheKeys) {
    ViewerRun run;
    PhotoExif exif;
    exif.make = "Canon";
    exif.model = "Canon EOS R5";
    exif.date_taken = "2024:05:01 14:03:22";
    exif.lens = "RF24-105mm F4 L IS USM";
    // Rationals as numerator and denominator: 1/250 s, 28/10 shown as f/2.8, 50/1 as 50 mm.
    exif.exposure[0] = 1, exif.exposure[1] = 250;
    exif.f_number[0] = 28, exif.f_number[1] = 10;
    exif.focal_length[0] = 50, exif.focal_length[1] = 1;
    exif.iso = 200;
    // Colour space 1 is what the panel is expected to show as sRGB.
    exif.colour_space = 1;
    run.temp.write("a.jpg", jpeg_file(solid_image(640, 480, {0x60, 0x30, 0x20}),
                                      {.exif = photo_exif_block(exif)}));
    run.temp.write("b.png", png_file(solid_image(640, 480, {0x60, 0x30, 0x20})));
    run.start("a.jpg", 2);
    const XRect client = client_rect(run.session, run.window);
    const XRect panel{client.x + 16, client.y + 16, 460, 260};
    // Zero light pixels before the key proves the dark picture alone adds none to the count.
    EXPECT_EQ(light_pixels(run.session, panel), 0) << "nothing drawn before the key";

    press_key(run.session, run.window, "i");
    // The expected prefix stops at the file size, which depends on the encoder's bytes and is not
    // pinned.
    const auto shown = wait_for_log(
        run.log, "panel: info | Name: a.jpg | Folder: " + run.temp.path +
                     " | Position: 1 / 2 | Dimensions: 640 \u00D7 480 | File size: ");
    ASSERT_TRUE(shown);
    // The EXIF date's colons come back as dashes, and the exposure fields sit three spaces apart.
    EXPECT_NE(shown->message.find(" | Date taken: 2024-05-01 14:03:22 | Camera: Canon EOS R5 | "
                                  "Lens: RF24-105mm F4 L IS USM | Exposure: 1/250 s   f/2.8   "
                                  "ISO 200   50 mm | Colour profile: sRGB"),
              std::string::npos)
        << shown->message;
    EXPECT_TRUE(wait_until([&] { return light_pixels(run.session, panel) > 200; }, 5s))
        << "no panel text on screen";
    // When set, the variable is a path prefix; the client area is saved as that prefix plus
    // -info.png.
    if (const char* keep = std::getenv("TAVREL_E2E_SHOTS"))
        save_png(capture(run.session, client), std::string(keep) + "-info.png");

    // Stepping with the panel up shows the next file's facts: a PNG without tags.
    press_key(run.session, run.window, "Right");
    // Searching from the first panel line keeps that earlier a.jpg line from matching.
    const auto next = wait_for_log(run.log, "panel: info | Name: b.png", shown->index);
    ASSERT_TRUE(next);
    // b.png carries no EXIF block, so no Camera field may appear.
    EXPECT_EQ(next->message.find("Camera"), std::string::npos);

    press_key(run.session, run.window, "i");
    EXPECT_TRUE(wait_for_log(run.log, "panel: hidden", next->index));
    EXPECT_TRUE(wait_until([&] { return light_pixels(run.session, panel) == 0; }, 5s));

    // ? is Shift and the slash key on this keyboard; F1 too.
    key_down(run.session, run.window, "Shift_L");
    press_key(run.session, run.window, "slash");
    key_up(run.session, "Shift_L");
    const auto help = wait_for_log(run.log, "panel: help | Right, Space, Page Down: Next picture");
    ASSERT_TRUE(help);
    for (const char* row : {"Delete: Move to trash", "Ctrl+Z: ", "f: Full screen", "s: Slideshow",
                            "i: Information", "?, F1: ", "Esc, q, right-click: Close"})
        EXPECT_NE(help->message.find(row), std::string::npos) << row;
    // The help panel is checked in a 300-pixel strip across the client's top, beyond the info
    // panel's rectangle.
    EXPECT_TRUE(wait_until(
        [&] { return light_pixels(run.session, {client.x, client.y, client.width, 300}) > 200; },
        5s));
    press_key(run.session, run.window, "F1");
    // F1 hides the panel the question mark opened, read only from after the help line.
    EXPECT_TRUE(wait_for_log(run.log, "panel: hidden", help->index));
    press_key(run.session, run.window, "Escape");
    EXPECT_EQ(wait_for_exit(run.viewer), 0);
}

TEST(Panels, TheTitleFollowsThreeSteps) {
    ViewerRun run;
    for (const char* name : {"1.png", "2.png", "3.png", "4.png"})
        run.temp.write(name, png_file(solid_image(64, 48, {0x20, 0x40, 0x60})));
    run.start("1.png", 4);
    EXPECT_EQ(window_title(run.session, run.window), "1.png");
    for (const char* name : {"2.png", "3.png", "4.png"}) {
        press_key(run.session, run.window, "Right");
        std::string title;
        // The title is stored inside the wait, so a failure reports the last one seen, not a fresh
        // read.
        EXPECT_TRUE(wait_until([&] { return (title = window_title(run.session, run.window)) == name; }, 5s))
            << "title " << title << ", on screen " << name;
    }
}

}  // namespace
