#include "pipeline/thumb_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

constexpr platform::UINT WM_THUMBNAILED = platform::WM_APP + 4;

// Generations announced to the test window, in arrival order.
std::vector<platform::WPARAM> g_announced;

platform::LRESULT record_proc(platform::WindowHandle window, platform::UINT message,
                              platform::WPARAM wparam, platform::LPARAM lparam) {
    if (message == WM_THUMBNAILED) g_announced.push_back(wparam);
    return platform::default_window_proc(window, message, wparam, lparam);
}

struct Window {
    platform::WindowHandle handle = nullptr;
    Window() {
        g_announced.clear();
        platform::headless::reset();
        platform::register_window_class({"ThumbServiceTest", record_proc, {}});
        handle =
            platform::create_window("ThumbServiceTest", "test", platform::WS_POPUP, {0, 0, 64, 64});
    }
    ~Window() { platform::destroy_window(handle); }
    std::vector<platform::WPARAM> announced() {
        platform::headless::pump();
        return g_announced;
    }
};

// Polls the service under its mutex; false after ten seconds.
bool wait_until(ThumbService& service, const std::function<bool()>& ready) {
    for (int i = 0; i < 10000; ++i) {
        {
            std::lock_guard lock(service.mutex);
            if (ready()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ThumbService, OnlyTheNewestWaitingRequestIsDecodedAndTakenOnce) {
    TempFolder folder;
    const std::string a = folder.write("a.png", png_file(solid_image(8, 6, {})));
    const std::string b = folder.write("b.png", png_file(solid_image(40, 30, {})));
    Window window;
    ThumbService service;
    // Both wait before the thread runs: the second replaces the first.
    service.request(1, a, 20);
    service.request(2, b, 20);
    service.start(window.handle, WM_THUMBNAILED);
    ASSERT_TRUE(wait_until(service, [&] { return !service.results.empty(); }));
    service.stop();  // every post has been made once the thread is joined

    EXPECT_EQ(window.announced(), std::vector<platform::WPARAM>{2});
    EXPECT_EQ(service.take_result(1), nullptr);
    const auto result = service.take_result(2);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->generation, 2u);
    EXPECT_EQ(result->path, b);
    ASSERT_FALSE(result->failed);
    EXPECT_EQ(result->pixels->width, 20u);  // fitted into the square box, aspect kept
    EXPECT_EQ(result->pixels->height, 15u);
    EXPECT_EQ(service.take_result(2), nullptr);
}

TEST(ThumbService, UnreadableFilesAndEmptyBoxesFail) {
    TempFolder folder;
    const std::string png = folder.write("a.png", png_file(solid_image(8, 6, {})));
    const std::string noise = folder.write("noise.jpg", "not a picture");
    Window window;
    ThumbService service;
    service.start(window.handle, WM_THUMBNAILED);
    struct Case {
        std::string path;
        std::int32_t size;
    };
    const Case cases[] = {{folder.file("missing.png"), 68}, {noise, 68}, {png, 0}, {png, -68}};
    std::uint64_t generation = 0;
    for (const Case& c : cases) {
        service.request(++generation, c.path, c.size);
        ASSERT_TRUE(wait_until(service, [&] { return service.results.contains(generation); }));
        const auto result = service.take_result(generation);
        EXPECT_TRUE(result->failed) << c.path << " " << c.size;
        EXPECT_EQ(result->pixels, nullptr);
    }
}

TEST(ThumbService, StopWaitsForTheRunningDecodeAndDropsTheWaitingRequest) {
    TempFolder folder;
    const std::string png = folder.write("a.png", png_file(solid_image(8, 6, {})));
    // Large enough that its decode takes tens of milliseconds.
    const std::string slow = folder.write("slow.png", png_file(solid_image(1600, 1600, {})));
    // Should the slow decode end before stop begins, the waiting request is rightly decoded and
    // the attempt proves nothing: it is made again.
    bool dropped = false;
    for (int attempt = 0; attempt < 5 && !dropped; ++attempt) {
        Window window;
        ThumbService service;
        service.start(window.handle, WM_THUMBNAILED);
        service.request(1, slow, 64);
        ASSERT_TRUE(wait_until(service, [&] { return !service.slot.has_value(); }));
        service.request(2, png, 64);
        service.stop();
        EXPECT_TRUE(service.results.contains(1));
        EXPECT_FALSE(service.thread.joinable());
        dropped = !service.results.contains(2);
        service.stop();  // a second stop returns at once
    }
    EXPECT_TRUE(dropped);
}

}  // namespace
