// Animation playback on the headless window: the real window procedure delivers the timer,
// the virtual clock decides when. Frames have no bitmaps: playback never looks at them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "decode/decoded.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "support/windowed_app.h"

namespace headless = platform::headless;

namespace {

std::shared_ptr<DecodedImage> animation(std::vector<std::uint32_t> delays) {
    auto image = std::make_shared<DecodedImage>();
    image->path = "/pics/a.gif";
    image->frame_bitmaps.resize(delays.size());
    image->delays_ms = std::move(delays);
    image->width = 40;
    image->height = 30;
    return image;
}

struct AnimationTest : WindowedAppTest {
    void show(std::shared_ptr<DecodedImage> image) {
        app->current_image = std::move(image);
        app->has_image = true;
        app->start_animation();
    }
    bool timer_set() const { return headless::timer_pending(app->hwnd, TIMER_ANIMATION); }
    int frames_presented() const { return headless::last_frame(app->hwnd).count; }
    int anim_lines() const {
        const std::string log = read_whole_file(app->log_path);
        int count = 0;
        for (auto at = log.find("] anim: "); at != std::string::npos;
             at = log.find("] anim: ", at + 1))
            ++count;
        return count;
    }
};

// Each frame stays for its own delay, and after the last comes the first again.
TEST_F(AnimationTest, FramesAdvanceWithTheirDelays) {
    show(animation({100, 500, 30}));
    EXPECT_TRUE(timer_set());
    EXPECT_NE(read_whole_file(app->log_path).find("] anim: frames=3 first_delay_ms=100\r\n"),
              std::string::npos);
    struct Step {
        std::int64_t advance_ms;
        std::uint64_t frame;
    };
    const Step steps[] = {{99, 0}, {1, 1}, {499, 1}, {1, 2}, {29, 2}, {1, 0}, {100, 1}, {500, 2}};
    std::int64_t clock = 0;
    for (const Step& s : steps) {
        clock += s.advance_ms;
        const int painted = frames_presented();
        const std::uint64_t before = app->anim_frame;
        headless::advance_ms(s.advance_ms);
        EXPECT_EQ(app->anim_frame, s.frame) << "at " << clock << " ms";
        if (s.frame != before) {
            EXPECT_GT(frames_presented(), painted) << "at " << clock << " ms";
        }
    }
    EXPECT_EQ(anim_lines(), 1);
}

TEST_F(AnimationTest, MinimizedDoesNotAdvanceAndRestoreStartsOver) {
    show(animation({100, 500}));
    headless::advance_ms(150);
    ASSERT_EQ(app->anim_frame, 1u);

    headless::set_minimized(app->hwnd, true);
    headless::advance_ms(5000);
    EXPECT_EQ(app->anim_frame, 1u);  // the last frame stays
    EXPECT_FALSE(timer_set());
    EXPECT_FALSE(app->anim_timer_running);

    headless::set_minimized(app->hwnd, false);
    EXPECT_EQ(app->anim_frame, 0u);
    EXPECT_TRUE(timer_set());
    EXPECT_EQ(anim_lines(), 2);
    headless::advance_ms(100);
    EXPECT_EQ(app->anim_frame, 1u);

    // A tick that finds the window minimized ends playback instead of advancing.
    app->minimized = true;
    headless::advance_ms(500);
    EXPECT_EQ(app->anim_frame, 1u);
    EXPECT_FALSE(timer_set());
    EXPECT_FALSE(app->anim_timer_running);
}

TEST_F(AnimationTest, StopKillsTheTimerAndKeepsTheFrame) {
    show(animation({100, 100, 100}));
    headless::advance_ms(250);
    ASSERT_EQ(app->anim_frame, 2u);
    app->stop_animation();
    EXPECT_FALSE(timer_set());
    EXPECT_FALSE(app->anim_timer_running);
    headless::advance_ms(1000);
    EXPECT_EQ(app->anim_frame, 2u);
}

TEST_F(AnimationTest, OnlyAnimatedImagesPlay) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> delays;
        std::size_t frames;
        bool plays;
    };
    const Case cases[] = {
        {"still", {}, 0, false},
        {"one frame", {100}, 1, false},
        {"two frames", {70, 80}, 2, true},
        {"delays missing", {70}, 3, false},  // never read past the delays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each shown over a playing animation: a new image always restarts from frame 0.
        show(animation({100, 100, 100}));
        headless::advance_ms(150);
        auto image = animation(c.delays);
        image->frame_bitmaps.resize(c.frames);
        show(image);
        EXPECT_EQ(app->anim_frame, 0u);
        EXPECT_EQ(timer_set(), c.plays);
        EXPECT_EQ(app->anim_timer_running, c.plays);
        headless::advance_ms(c.plays ? c.delays[0] : 1000);
        EXPECT_EQ(app->anim_frame, c.plays ? 1u : 0u);
    }
}

// The image was replaced without a restart: the next tick ends playback.
TEST_F(AnimationTest, TickWithoutAnAnimationStops) {
    show(animation({100, 100}));
    app->current_image = animation({});
    headless::advance_ms(100);
    EXPECT_FALSE(timer_set());
    EXPECT_FALSE(app->anim_timer_running);
    app->current_image = nullptr;
    app->start_animation();
    EXPECT_FALSE(timer_set());
}

}  // namespace
