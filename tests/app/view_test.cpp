// The view transform on a headless App: a Renderer that only knows its size, a one-pixel
// bitmap standing for an image of any logical size, and a DecodeService that is never
// started, so detail requests stay in its mailbox where the test can see them.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ranges>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "decode/decoded.h"
#include "pipeline/decode_service.h"
#include "platform/canvas.h"
#include "render/renderer.h"
#include "support/temp_folder.h"

namespace {

struct ViewApp {
    // Declared before app, so the folder holding the log file is created before the App and
    // outlives it.
    TempFolder folder;
    App app;

    ViewApp(std::uint32_t client_w, std::uint32_t client_h, std::uint32_t image_w,
            std::uint32_t image_h) {
        app.log_path = folder.file("timing.log");
        app.renderer = std::make_unique<Renderer>();
        app.renderer->width = client_w;
        app.renderer->height = client_h;
        app.decode_service = std::make_unique<DecodeService>();
        // An image_w of 0 stops here: no current image and has_image clear, the state of an empty
        // window.
        if (image_w == 0) return;
        const std::uint8_t pixel[4] = {10, 20, 30, 255};
        auto image = std::make_shared<DecodedImage>();
        image->path = "/pics/a.jpg";
        // The view works from width and height set below, not from the bitmap's 1 x 1, so any
        // logical size costs one pixel.
        image->bitmap = platform::create_device_bitmap(pixel, 1, 1, 4);
        image->width = image_w;
        image->height = image_h;
        app.current_image = image;
        app.current_path = image->path;
        // has_image is set apart from current_image, so a test can clear it with the image still
        // in place, as a failed load leaves it.
        app.has_image = true;
    }

    // The messages of the log, without their time stamps.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream in(read_whole_file(app.log_path));
        for (std::string line; std::getline(in, line);) {
            // Lines are written with CRLF, so getline leaves a '\r' that has to go; the message
            // starts after the first "] ".
            if (line.ends_with('\r')) line.pop_back();
            lines.push_back(line.substr(line.find("] ") + 2));
        }
        return lines;
    }

    // Searches from the end so the newest view line wins; empty when no view line was logged.
    std::string last_view_line() const {
        for (const std::string& line : log() | std::views::reverse) {
            if (line.starts_with("view: ")) return line;
        }
        return {};
    }

    // The service never runs, so a request stays in current_slot and its presence shows that a
    // detail decode was asked for.
    bool detail_requested() const { return app.decode_service->current_slot.has_value(); }
};

TEST(View, FitExamplesAndTheirLogLines) {
    struct Case {
        std::uint32_t w, h;
        std::int32_t turns;
        float fit;
        const char* line;
    };
    // On 1920 x 1080: 400 x 300 would fit at 3.6 but stays at 1, centred at (760, 390); 4000 x
    // 3000 fits at min(0.48, 0.36) = 0.36, 1440 wide, x offset 240; after a quarter turn it is
    // 3000 wide and 4000 high, min(0.64, 0.27) = 0.27, 810 wide, so x offset (1920 - 810) / 2 =
    // 555.
    const Case cases[] = {
        {400, 300, 0, 1.0f, "view: scale=1.0000 offset=(760.0,390.0) pan=(0.0,0.0) mode=Fit"},
        {4000, 3000, 0, 0.36f, "view: scale=0.3600 offset=(240.0,0.0) pan=(0.0,0.0) mode=Fit"},
        {4000, 3000, 1, 0.27f, "view: scale=0.2700 offset=(555.0,0.0) pan=(0.0,0.0) mode=Fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " turns " << c.turns);
        ViewApp v(1920, 1080, c.w, c.h);
        // A zoomed, panned Custom view comes first so that fit and rotate are seen to reset scale,
        // pan and mode.
        v.app.scale = 3.0f;
        v.app.pan_x = 50.0f;
        v.app.view_mode = VIEW_CUSTOM;
        v.app.fit_to_window();
        for (int i = 0; i < c.turns; ++i) v.app.rotate(1);
        EXPECT_EQ(v.app.view_mode, VIEW_FIT);
        EXPECT_FLOAT_EQ(v.app.fit_scale, c.fit);
        EXPECT_FLOAT_EQ(v.app.scale, c.fit);
        EXPECT_EQ(v.app.pan_x, 0.0f);
        EXPECT_EQ(v.app.pan_y, 0.0f);
        EXPECT_EQ(v.last_view_line(), c.line);
    }
}

TEST(View, WithoutAnImageNothingMovesAndFitResets) {
    struct Case {
        const char* name;
        bool has_image;
        bool has_bitmap;
    };
    // A failure leaves the flag clear; an image without a bitmap is not drawable either.
    for (const Case& c : {Case{"no image", false, true}, Case{"no bitmap", true, false}}) {
        SCOPED_TRACE(c.name);
        ViewApp v(1920, 1080, 4000, 3000);
        v.app.has_image = c.has_image;
        if (!c.has_bitmap) v.app.current_image->bitmap = nullptr;
        v.app.scale = 2.0f;
        v.app.fit_scale = 0.5f;
        v.app.pan_x = 30.0f;
        v.app.pan_y = -30.0f;
        v.app.view_mode = VIEW_CUSTOM;
        // Only with has_image clear are the other actions checked to change nothing and log
        // nothing; the no-bitmap case checks the fit alone.
        if (!c.has_image) {
            v.app.zoom_at({960, 540}, 120);
            v.app.rotate(1);
            v.app.toggle_actual_size();
            EXPECT_FLOAT_EQ(v.app.scale, 2.0f);
            EXPECT_EQ(v.app.rotation, 0);
            EXPECT_EQ(v.app.view_mode, VIEW_CUSTOM);
            EXPECT_TRUE(v.log().empty());
        }
        // Without a drawable image the fit falls back to scale 1 and asks for no detail.
        v.app.fit_to_window();
        EXPECT_EQ(v.app.scale, 1.0f);
        EXPECT_EQ(v.app.fit_scale, 1.0f);
        EXPECT_EQ(v.app.pan_x, 0.0f);
        EXPECT_EQ(v.app.pan_y, 0.0f);
        EXPECT_FALSE(v.detail_requested());
    }
    ViewApp empty(1920, 1080, 0, 0);
    empty.app.fit_to_window();
    // With no image the fit logs a zero offset, as nothing is centred.
    EXPECT_EQ(empty.last_view_line(), "view: scale=1.0000 offset=(0.0,0.0) pan=(0.0,0.0) mode=Fit");
}

TEST(View, PressWithoutAnImageStartsNoDrag) {
    for (const bool has_image : {false, true}) {
        SCOPED_TRACE(has_image);
        ViewApp v(800, 600, has_image ? 4000 : 0, 3000);
        v.app.scale = 1.0f;
        v.app.view_mode = VIEW_CUSTOM;
        // y sits in the high word and x in the low: press at (400, 300), move to (420, 310), so a
        // drag moves the pan by (20, 10); at 1:1 the image overflows 800 x 600, so clamping leaves
        // that pan alone.
        v.app.window_proc(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, (300 << 16) | 400);
        v.app.window_proc(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, (310 << 16) | 420);
        EXPECT_EQ(v.app.panning, has_image);
        EXPECT_EQ(v.app.pan_x, has_image ? 20.0f : 0.0f);
        EXPECT_EQ(v.app.pan_y, has_image ? 10.0f : 0.0f);
        v.app.window_proc(platform::WM_LBUTTONUP, 0, (310 << 16) | 420);
        EXPECT_FALSE(v.app.panning);
    }
}

TEST(View, ResizeAsksForTheDetailTheNewSizeNeeds) {
    ViewApp v(800, 600, 4000, 3000);
    v.app.fit_to_window();
    ASSERT_FALSE(v.detail_requested());
    // The client becomes 1000 x 700, taking the fit scale from 0.2 to min(0.25, 0.233); unlike the
    // first fit, this leaves a detail request behind.
    v.app.window_proc(platform::WM_SIZE, platform::SIZE_RESTORED, (700 << 16) | 1000);
    ASSERT_TRUE(v.detail_requested());
    EXPECT_EQ(v.app.decode_service->current_slot->path, "/pics/a.jpg");
    EXPECT_EQ(v.app.decode_service->current_slot->box_width, 0u);
    EXPECT_EQ(v.app.decode_service->current_slot->box_height, 0u);
}

TEST(View, OneNotchAtTheCentreAndBackSnapsToFit) {
    ViewApp v(1920, 1080, 4000, 3000);
    v.app.fit_to_window();
    // One notch of 120 multiplies the fit 0.36 by 1.25 to 0.45; the 1800 x 1350 image is centred
    // at ((1920 - 1800) / 2, (1080 - 1350) / 2) = (60, -135).
    v.app.zoom_at({960, 540}, 120);
    EXPECT_FLOAT_EQ(v.app.scale, 0.45f);
    EXPECT_EQ(v.app.view_mode, VIEW_CUSTOM);
    EXPECT_NEAR(v.app.pan_x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.app.pan_y, 0.0f, 1e-3f);
    EXPECT_EQ(v.last_view_line(),
              "view: scale=0.4500 offset=(60.0,-135.0) pan=(0.0,0.0) mode=Custom");
    EXPECT_TRUE(v.detail_requested());

    // The notch back divides by 1.25 and lands on 0.36, which snaps the mode back to Fit.
    v.app.zoom_at({960, 540}, -120);
    EXPECT_EQ(v.app.view_mode, VIEW_FIT);
    EXPECT_TRUE(v.last_view_line().ends_with("mode=Fit"));
    // Zooming out stops at Fit.
    v.app.zoom_at({960, 540}, -360);
    EXPECT_FLOAT_EQ(v.app.scale, v.app.fit_scale);
    EXPECT_EQ(v.app.view_mode, VIEW_FIT);
}

TEST(View, FitSnapWithinOneThousandth) {
    struct Case {
        float start;
        std::int32_t mode;
    };
    // One notch out from start: 0.3604 is within 0.001 of 0.36, 0.362 is not.
    const Case cases[] = {{0.36f * 1.25f + 0.0005f, VIEW_FIT},
                          {0.36f * 1.25f + 0.0025f, VIEW_CUSTOM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ViewApp v(1920, 1080, 4000, 3000);
        v.app.fit_to_window();
        v.app.scale = c.start;
        // Starting from Actual shows that a snap sets Fit whatever the mode was, while a miss
        // leaves Custom.
        v.app.view_mode = VIEW_ACTUAL;
        v.app.zoom_at({960, 540}, -120);
        EXPECT_EQ(v.app.view_mode, c.mode);
    }
}

// The image point under the pointer stays under it while the zoom leaves the pan unclamped.
TEST(View, ZoomKeepsTheImagePointUnderThePointer) {
    struct Case {
        platform::Point pointer;
        std::int32_t delta;
    };
    const Case cases[] = {
        {{700, 400}, 120}, {{1500, 900}, 240}, {{300, 200}, -120}, {{1000, 10}, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x << "," << c.pointer.y << " " << c.delta);
        ViewApp v(1920, 1080, 4000, 3000);
        v.app.fit_to_window();
        v.app.zoom_at({960, 540}, 480);  // start zoomed in, so the image overflows both ways
        // Inverts the layout: the image's left edge is half the spare client width plus the pan,
        // so (pointer - edge) / scale is the image coordinate under the pointer.
        const auto image_point = [&](float px, float py) {
            const float left = (1920.0f - 4000.0f * v.app.scale) / 2.0f + v.app.pan_x;
            const float top = (1080.0f - 3000.0f * v.app.scale) / 2.0f + v.app.pan_y;
            return std::pair((px - left) / v.app.scale, (py - top) / v.app.scale);
        };
        const auto before = image_point(c.pointer.x, c.pointer.y);
        v.app.zoom_at(c.pointer, c.delta);
        const auto after = image_point(c.pointer.x, c.pointer.y);
        // A tolerance of 0.05 image pixels absorbs float rounding in scale and pan.
        EXPECT_NEAR(after.first, before.first, 0.05f);
        EXPECT_NEAR(after.second, before.second, 0.05f);
    }
}

TEST(View, ClampKeepsTheClientCoveredAndCentresWhatFits) {
    struct Case {
        std::uint32_t w, h;
        float pan_x, pan_y, want_x, want_y;
    };
    // At 1:1 on 1920 x 1080 the pan may reach half the excess each way, ±1040 and ±960; a pan
    // inside that range is kept, and an axis that fits is centred with pan 0.
    const Case cases[] = {
        {4000, 3000, 5000, -5000, 1040, -960},  // at 1:1 the excess is 2080 x 1920
        {4000, 3000, -100, 100, -100, 100},
        {400, 300, 200, -200, 0, 0},     // fits both ways
        {4000, 300, 200, -200, 200, 0},  // fits only vertically
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " pan " << c.pan_x << "," << c.pan_y);
        ViewApp v(1920, 1080, c.w, c.h);
        // Toggling from the starting state goes to 1:1, the scale these cases are worked at.
        v.app.toggle_actual_size();
        v.app.pan_x = c.pan_x;
        v.app.pan_y = c.pan_y;
        v.app.clamp_pan();
        EXPECT_EQ(v.app.pan_x, c.want_x);
        EXPECT_EQ(v.app.pan_y, c.want_y);
    }
}

TEST(View, ActualSizeTogglesWithFit) {
    ViewApp v(1920, 1080, 4000, 3000);
    v.app.fit_to_window();
    v.app.toggle_actual_size();
    EXPECT_EQ(v.app.view_mode, VIEW_ACTUAL);
    EXPECT_EQ(v.app.scale, 1.0f);
    // At 1:1 the offset is ((1920 - 4000) / 2, (1080 - 3000) / 2) = (-1040, -960), and the mode is
    // logged as 100.
    EXPECT_EQ(v.last_view_line(),
              "view: scale=1.0000 offset=(-1040.0,-960.0) pan=(0.0,0.0) mode=100");
    EXPECT_TRUE(v.detail_requested());
    v.app.toggle_actual_size();
    EXPECT_EQ(v.app.view_mode, VIEW_FIT);
    EXPECT_FLOAT_EQ(v.app.scale, 0.36f);
}

TEST(View, RotationAlwaysReturnsToFit) {
    ViewApp v(1920, 1080, 4000, 3000);
    v.app.fit_to_window();
    // Odd turns present the picture 3000 wide, fitting at 0.27; even turns 4000 wide, fitting at
    // 0.36.
    const float fits[] = {0.27f, 0.36f, 0.27f, 0.36f};
    for (int turn = 1; turn <= 4; ++turn) {
        // Each turn starts from a zoomed, panned view to show that rotate discards both.
        v.app.zoom_at({100, 100}, 360);
        v.app.pan_x = 17.0f;
        v.app.rotate(1);
        EXPECT_EQ(v.app.rotation, turn % 4);
        EXPECT_EQ(v.app.view_mode, VIEW_FIT);
        EXPECT_FLOAT_EQ(v.app.scale, fits[turn - 1]);
        EXPECT_EQ(v.app.pan_x, 0.0f);
    }
    // Turning back from 0 wraps to 3, logged as 270 degrees right after a view line at the refit
    // scale of 0.27.
    v.app.rotate(-1);
    EXPECT_EQ(v.app.rotation, 3);
    const std::vector<std::string> log = v.log();
    EXPECT_EQ(log.back(), "rotate: 270 deg");
    EXPECT_TRUE(log[log.size() - 2].starts_with("view: scale=0.2700"));
}

}  // namespace
