// The headless window backend: queue order, timers, destruction, synchronous notifications.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/window.h"

namespace {

using namespace platform;

struct Seen {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> g_seen;

LRESULT record(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    g_seen.push_back({message, wparam, lparam});
    if (message == WM_DESTROY) post_quit_message(7);
    return default_window_proc(window, message, wparam, lparam);
}

class HeadlessWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::reset();
        g_seen.clear();
        ASSERT_TRUE(register_window_class(WindowClass{"TestWindow", record}));
        window = create_window("TestWindow", "t", WS_POPUP, Rect{10, 20, 410, 320});
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { headless::reset(); }

    WindowHandle window = nullptr;
};

TEST_F(HeadlessWindow, DeliversPostedThenPaintThenTimerInWindowsOrder) {
    show_window(window);  // WM_SIZE at once, paint pending
    ASSERT_EQ(g_seen, (std::vector<Seen>{{WM_SIZE, SIZE_RESTORED, (300 << 16) | 400}}));
    g_seen.clear();
    set_timer(window, 3, 50);
    EXPECT_TRUE(headless::timer_pending(window, 3));
    EXPECT_TRUE(post_message(window, WM_APP + 1, 11, 0));
    EXPECT_TRUE(post_message(window, WM_APP + 2, 22, 0));

    EXPECT_EQ(headless::pump(), 3);  // the timer is not due yet
    EXPECT_EQ(headless::advance_ms(49), 0);
    post_message(window, WM_APP + 3, 33, 0);
    invalidate_window(window);
    EXPECT_EQ(headless::advance_ms(1), 3);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{WM_APP + 1, 11, 0},
                                         {WM_APP + 2, 22, 0},
                                         {WM_PAINT, 0, 0},
                                         {WM_APP + 3, 33, 0},
                                         {WM_PAINT, 0, 0},
                                         {WM_TIMER, 3, 0}}));
    // Timers repeat until killed.
    EXPECT_EQ(headless::advance_ms(120), 2);
    kill_timer(window, 3);
    EXPECT_FALSE(headless::timer_pending(window, 3));
    EXPECT_EQ(headless::advance_ms(1000), 0);
}

TEST_F(HeadlessWindow, SettingATimerAgainReplacesIt) {
    set_timer(window, 2, 100);
    headless::advance_ms(60);
    set_timer(window, 2, 100);  // now due at 160, not 100
    EXPECT_EQ(headless::advance_ms(99), 0);
    EXPECT_EQ(headless::advance_ms(1), 1);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{WM_TIMER, 2, 0}}));
}

TEST_F(HeadlessWindow, DestroyedWindowRefusesPostsAndDropsItsQueue) {
    set_timer(window, 4, 10);
    ASSERT_TRUE(post_message(window, WM_APP + 2, 1, 0));
    ASSERT_TRUE(post_message(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(run_message_loop(), 7);  // WM_CLOSE -> default destroy -> WM_DESTROY -> quit
    EXPECT_EQ(g_seen,
              (std::vector<Seen>{{WM_APP + 2, 1, 0}, {WM_CLOSE, 0, 0}, {WM_DESTROY, 0, 0}}));
    EXPECT_FALSE(is_window(window));
    EXPECT_FALSE(post_message(window, WM_APP + 2, 2, 0));
    EXPECT_FALSE(destroy_window(window));
    EXPECT_EQ(headless::advance_ms(100), 0);

    // Messages already queued for a window that is then destroyed are never delivered.
    WindowHandle other = create_window("TestWindow", "t", WS_POPUP, Rect{0, 0, 10, 10});
    ASSERT_TRUE(post_message(other, WM_APP + 3, 0, 0));
    g_seen.clear();
    EXPECT_TRUE(destroy_window(other));
    headless::pump();
    EXPECT_EQ(g_seen, (std::vector<Seen>{{WM_DESTROY, 0, 0}}));
}

TEST_F(HeadlessWindow, SetWindowPosNotifiesSynchronously) {
    set_window_pos(window, Rect{-100, 50, 700, 650});
    EXPECT_EQ(g_seen, (std::vector<Seen>{{WM_MOVE, 0, (50 << 16) | 0xFF9C},
                                         {WM_SIZE, SIZE_RESTORED, (600 << 16) | 800}}));
    g_seen.clear();
    set_window_pos(window, Rect{0, 50, 800, 650});  // same size: a move only
    EXPECT_EQ(g_seen, (std::vector<Seen>{{WM_MOVE, 0, 50 << 16}}));
    Rect rect;
    ASSERT_TRUE(window_rect(window, rect));
    EXPECT_EQ(rect.right, 800);
    EXPECT_EQ(screen_to_client(window, Point{5, 60}).y, 10);
}

TEST_F(HeadlessWindow, MinimizeAndRestoreReportSizes) {
    show_window(window);
    g_seen.clear();
    headless::set_minimized(window, true);
    EXPECT_TRUE(is_iconic(window));
    int w = -1, h = -1;
    client_size(window, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    headless::set_maximized(window, true);  // no size report while minimized
    headless::set_minimized(window, false);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{WM_SIZE, SIZE_MINIMIZED, 0},
                                         {WM_SIZE, SIZE_MAXIMIZED, (300 << 16) | 400}}));
    EXPECT_TRUE(is_zoomed(window));
    unmaximize(window);
    EXPECT_FALSE(is_zoomed(window));
}

TEST_F(HeadlessWindow, WorkerPostsWakeTheTest) {
    std::thread worker([this] { post_message(window, WM_APP + 2, 0x1'0000'0001ull, 0); });
    EXPECT_TRUE(headless::wait_posted(5000));
    worker.join();
    headless::pump();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wparam, 0x1'0000'0001ull);  // request ids keep all 64 bits
}

TEST_F(HeadlessWindow, PresentKeepsTheLastFrameTightlyPacked) {
    const std::uint8_t pixels[] = {1, 2, 3, 4, 9, 9, 9, 9,
                                   5, 6, 7, 8, 9, 9, 9, 9};  // 1x2, stride 8
    present_pixels(window, pixels, 1, 2, 8, Rect{0, 0, 1, 2});
    const headless::Frame frame = headless::last_frame(window);
    EXPECT_EQ(frame.width, 1);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(frame.count, 1);
}

TEST(HeadlessDisplay, MonitorsAndMissingDisplay) {
    headless::reset();
    headless::set_monitors({Rect{0, 0, 1920, 1040}, Rect{1920, 0, 3200, 1024}});
    Rect work;
    ASSERT_TRUE(monitor_work_area_at(Point{2500, 2000}, work));
    EXPECT_EQ(work.left, 1920);
    EXPECT_EQ(virtual_screen_rect().right, 3200);
    headless::set_display_available(false);
    EXPECT_FALSE(register_window_class(WindowClass{"TestWindow", record}));
    headless::reset();
}

}  // namespace
