// Stepping through real files on a headless App: its decode threads, the real codecs, the image
// cache and preloading, with the files changing under the viewer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "decode/decoded.h"
#include "pipeline/bitmap_cache.h"
#include "platform/canvas.h"
#include "platform/headless/headless.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

struct SteppingTest : ::testing::Test {
    TempFolder folder;
    std::string log = folder.file("timing.log");
    std::unique_ptr<App> owner = fresh_app();
    App& app = *owner;

    SteppingTest() { setenv("TAVREL_TIMING", log.c_str(), 1); }
    ~SteppingTest() override {
        if (app.hwnd) platform::headless::send(app.hwnd, platform::WM_CLOSE, 0, 0);
        owner.reset();
        platform::headless::reset();
    }

    static std::unique_ptr<App> fresh_app() {
        platform::headless::reset();
        return std::make_unique<App>();
    }

    // Runs the App's messages until the condition holds; false after 20 s.
    bool run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            platform::headless::pump();
            if (done()) return true;
            platform::headless::wait_posted(50);
        }
        return false;
    }

    bool logged(const std::string& text) const {
        return read_whole_file(log).find(text) != std::string::npos;
    }

    bool showing(const std::string& path) const {
        return app.current_path == path && app.current_image && app.pending_index < 0;
    }

    // Another picture under the same name, as a program saving it would leave it: written
    // beside it, then renamed over it.
    void replace(const std::string& name, const std::string& bytes) {
        const std::string temp = folder.write(name + ".new", bytes);
        ASSERT_EQ(std::rename(temp.c_str(), folder.file(name).c_str()), 0);
    }

    // 0xRRGGBB at the centre of the last frame presented.
    std::uint32_t centre_colour() const {
        const platform::headless::Frame frame = platform::headless::last_frame(app.hwnd);
        const std::uint8_t* p =
            &frame.bytes[(std::size_t(frame.height / 2) * frame.width + frame.width / 2) * 4];
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
};

TEST_F(SteppingTest, StepToAFileReplacedAfterItWasPreloadedShowsTheNewPicture) {
    const std::string a = folder.write("a.png", png_file(solid_image(64, 48, {128, 128, 128})));
    const std::string b = folder.write("b.png", png_file(solid_image(64, 48, {0, 0, 255})));
    ASSERT_TRUE(app.init(nullptr, a));
    ASSERT_TRUE(run_until([&] { return showing(a) && logged("preload: done"); }));

    replace("b.png", png_file(solid_image(40, 60, {255, 0, 0})));
    app.step(+1);
    ASSERT_TRUE(run_until([&] { return showing(b); }));
    EXPECT_TRUE(logged("cache: miss " + b));
    EXPECT_EQ(app.current_image->width, 40u);
    EXPECT_EQ(centre_colour(), 0x0000FFu);
}

TEST_F(SteppingTest, ZoomIntoAReplacedFileShowsTheNewPictureUnstretched) {
    platform::headless::set_monitors({{0, 0, 320, 240}});
    const std::string a = folder.write("a.png", png_file(quadrant_image(640, 480)));
    ASSERT_TRUE(app.init(nullptr, a));
    ASSERT_TRUE(run_until([&] { return showing(a); }));
    ASSERT_LT(platform::bitmap_width(*app.current_image->bitmap), 640u);

    replace("a.png", png_file(solid_image(900, 300, {0, 200, 0})));
    app.toggle_actual_size();  // needs more pixels than the screen-sized decode has
    ASSERT_TRUE(logged("detail: request"));
    EXPECT_TRUE(run_until([&] {
        return showing(a) && app.detail_request_id == 0 && app.current_image->width == 900;
    }));
    // A full-resolution bitmap is only ever drawn in the frame of its own picture.
    if (app.detail_image) {
        EXPECT_EQ(platform::bitmap_width(*app.detail_image->bitmap), app.current_image->width);
    }
}

TEST_F(SteppingTest, AnAnimationTooLargeToPreloadPlaysWhenSteppedTo) {
    // 40 canvases of 1000x1000 take 160 MB: more than one preload may use, within what the
    // current-image thread may.
    std::vector<GifFrame> frames;
    for (std::uint16_t i = 0; i < 40; ++i) {
        TestImage patch = solid_image(10, 10, {static_cast<std::uint8_t>(i * 6), 0, 255});
        frames.push_back({patch, static_cast<std::uint16_t>(i * 20), static_cast<std::uint16_t>(i * 20)});
    }
    const std::string a = folder.write("a.png", png_file(solid_image(64, 48, {128, 128, 128})));
    const std::string b = folder.write("b.gif", animated_gif_file(1000, 1000, frames));
    ASSERT_TRUE(app.init(nullptr, a));
    ASSERT_TRUE(run_until([&] { return showing(a) && logged("preload: done"); }));

    app.step(+1);
    EXPECT_TRUE(logged("cache: hit " + b));
    EXPECT_TRUE(run_until([&] {
        return showing(b) && app.current_image->frame_bitmaps.size() == 40;
    }));
    EXPECT_TRUE(platform::headless::timer_pending(app.hwnd, TIMER_ANIMATION));

    // Left and back again: the animation itself now comes from the cache.
    app.step(-1);
    app.step(+1);
    ASSERT_TRUE(showing(b));
    EXPECT_EQ(app.current_image->frame_bitmaps.size(), 40u);
}

}  // namespace
