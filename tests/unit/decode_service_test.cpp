#include "pipeline/decode_service.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/imaging.h"
#include "platform/system.h"
#include "support/hostile_files.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

constexpr platform::UINT WM_DECODED = platform::WM_APP + 2;
constexpr platform::UINT WM_PRELOADED = platform::WM_APP + 3;

constexpr std::uint64_t MIB = 1048576;

// Messages reaching the test window, in arrival order.
std::vector<std::pair<platform::UINT, platform::WPARAM>> g_received;

platform::LRESULT record_proc(platform::WindowHandle window, platform::UINT message,
                              platform::WPARAM wparam, platform::LPARAM lparam) {
    if (message == WM_DECODED || message == WM_PRELOADED) {
        g_received.emplace_back(message, wparam);
    }
    return platform::default_window_proc(window, message, wparam, lparam);
}

struct Window {
    platform::WindowHandle handle = nullptr;
    Window() {
        g_received.clear();
        platform::headless::reset();
        platform::register_window_class({"DecodeServiceTest", record_proc, {}});
        handle = platform::create_window("DecodeServiceTest", "test", platform::WS_POPUP,
                                         {0, 0, 64, 64});
    }
    ~Window() { platform::destroy_window(handle); }
    // Everything posted so far, then stops.
    std::vector<std::pair<platform::UINT, platform::WPARAM>> received() {
        platform::headless::pump();
        return g_received;
    }
};

// Polls the service under its mutex; false after ten seconds.
bool wait_until(DecodeService& service, const std::function<bool()>& ready) {
    for (int i = 0; i < 10000; ++i) {
        {
            std::lock_guard lock(service.mutex);
            if (ready()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A file whose decode into a small box takes tens of milliseconds, so that a test can act
// while it runs.
std::string slow_file(const TempFolder& folder) {
    return folder.write("slow.png", png_file(solid_image(1600, 1600, {})));
}

TEST(DecodeService, PreloadLimitKeepsHeadroomAndCapsOneImage) {
    struct Case {
        std::uint64_t cache;
        std::uint64_t current;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {200 * MIB, 40 * MIB, 128 * MIB},
        {400 * MIB, 30 * MIB, 18 * MIB},
        {450 * MIB, 10 * MIB, 0},
        {0, 0, 128 * MIB},
        {300 * MIB, 100 * MIB, 48 * MIB},
        {400 * MIB, 48 * MIB, 0},  // together exactly 448 MiB
        {400 * MIB, 48 * MIB - 1, 1},
        {512 * MIB, 0, 0},
        {1024 * MIB, 0, 0},  // the cache alone past 512 MiB must not wrap
        {0, ~std::uint64_t{0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preload_byte_limit(c.cache, c.current), c.limit)
            << "cache=" << c.cache << " current=" << c.current;
    }
}

TEST(DecodeService, OnlyTheNewestWaitingRequestIsDecodedAndAnnounced) {
    TempFolder folder;
    const std::string a = folder.write("a.png", png_file(solid_image(8, 6, {})));
    const std::string b = folder.write("b.png", png_file(solid_image(40, 30, {})));
    Window window;
    DecodeService service;
    // Requests made before the threads run are all waiting at once.
    service.request_current(1, a, 0, 0);
    service.request_current(2, b, 20, 20);
    service.request_preload(3, a, 0, 0, 0, 0);
    service.request_preload(4, b, 0, 0, 0, 0);
    service.start(window.handle, WM_DECODED, WM_PRELOADED);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 2; }));
    service.stop();  // every post has been made once the threads are joined

    const std::vector<std::pair<platform::UINT, platform::WPARAM>> expected = {
        {WM_DECODED, 2}, {WM_PRELOADED, 4}};
    auto received = window.received();
    std::sort(received.begin(), received.end(),
              [](const auto& x, const auto& y) { return x.second < y.second; });
    EXPECT_EQ(received, expected);
    EXPECT_EQ(service.take_result(1), nullptr);
    EXPECT_EQ(service.take_result(3), nullptr);

    const auto current = service.take_result(2);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->id, 2u);
    EXPECT_FALSE(current->is_preload);
    EXPECT_EQ(current->path, b);
    ASSERT_FALSE(current->failed);
    EXPECT_EQ(current->pixels->width, 20u);  // scaled into the box, aspect kept
    EXPECT_EQ(current->pixels->height, 15u);
    EXPECT_EQ(current->pixels->full_width, 40u);

    const auto preload = service.take_result(4);
    ASSERT_NE(preload, nullptr);
    EXPECT_TRUE(preload->is_preload);
    EXPECT_FALSE(preload->failed);
}

TEST(DecodeService, PreloadDecodesIntoItsBoxUnderTheLimitItComputes) {
    TempFolder folder;
    const std::string file = folder.write("a.png", png_file(solid_image(40, 30, {})));
    Window window;
    DecodeService service;
    service.start(window.handle, WM_DECODED, WM_PRELOADED);
    // Cache and screen already hold 448 MiB: no room for even a small picture.
    service.request_preload(1, file, 448 * MIB, 0, 0, 0);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 1; }));
    service.request_preload(2, file, 0, 0, 20, 20);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 2; }));
    service.stop();
    const auto refused = service.take_result(1);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->failed);
    EXPECT_TRUE(refused->over_budget);
    const auto boxed = service.take_result(2);
    ASSERT_NE(boxed, nullptr);
    ASSERT_FALSE(boxed->failed);
    EXPECT_EQ(boxed->pixels->width, 20u);
    EXPECT_EQ(boxed->pixels->height, 15u);
}

TEST(DecodeService, ResultsBeforeTheWindowAreAnnouncedByAttachInIdOrder) {
    TempFolder folder;
    const std::string a = folder.write("a.png", png_file(solid_image(8, 6, {})));
    Window window;
    DecodeService service;
    service.start(nullptr, WM_DECODED, WM_PRELOADED);
    service.request_preload(1, a, 0, 0, 0, 0);
    service.request_current(2, folder.file("missing.png"), 0, 0);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 2; }));
    service.request_current(3, a, 0, 0);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 3; }));
    EXPECT_TRUE(window.received().empty());

    service.attach_window(window.handle);
    const std::vector<std::pair<platform::UINT, platform::WPARAM>> expected = {
        {WM_PRELOADED, 1}, {WM_DECODED, 2}, {WM_DECODED, 3}};
    EXPECT_EQ(window.received(), expected);

    // A failed decode is stored and announced like any other.
    const auto failed = service.take_result(2);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(failed->pixels, nullptr);
    EXPECT_NE(failed->hr, 0);
    // Taken once only; an id never stored gives nothing.
    EXPECT_EQ(service.take_result(2), nullptr);
    EXPECT_EQ(service.take_result(99), nullptr);
    EXPECT_NE(service.take_result(1), nullptr);
}

TEST(DecodeService, ARequestMadeDuringADecodeWaitsAndIsDecodedNext) {
    TempFolder folder;
    const std::string png = folder.write("a.png", png_file(solid_image(8, 6, {})));
    const std::string slow = slow_file(folder);
    Window window;
    DecodeService service;
    service.start(window.handle, WM_DECODED, WM_PRELOADED);
    service.request_current(1, slow, 64, 64);
    ASSERT_TRUE(wait_until(service, [&] { return !service.current_slot.has_value(); }));
    service.request_current(2, png, 0, 0);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 2; }));
    service.stop();

    const std::vector<std::pair<platform::UINT, platform::WPARAM>> expected = {
        {WM_DECODED, 1}, {WM_DECODED, 2}};
    EXPECT_EQ(window.received(), expected);
    const auto first = service.take_result(1);
    ASSERT_NE(first, nullptr);
    // Within its grace time a superseded decode finishes; a very slow machine may stop it.
    EXPECT_TRUE(!first->failed || first->hr == platform::IMAGING_CANCELLED);
    const auto second = service.take_result(2);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->failed);
}

TEST(DecodeService, ASupersededLongDecodeStopsSoTheNextIsNotHeldUp) {
    TempFolder folder;
    // Seconds of inflating and scaling, far past the grace time.
    const std::string bomb = folder.write("bomb.png", png_zeros(16384, 16384, false));
    const std::string png = folder.write("a.png", png_file(solid_image(8, 6, {})));
    Window window;
    DecodeService service;
    service.start(window.handle, WM_DECODED, WM_PRELOADED);
    service.request_current(1, bomb, 64, 64);
    ASSERT_TRUE(wait_until(service, [&] { return service.current_started_us != 0; }));
    service.request_current(2, png, 0, 0);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 2; }));
    EXPECT_EQ(service.results[1]->hr, platform::IMAGING_CANCELLED);
    EXPECT_FALSE(service.results[2]->failed);

    // Stopping ends a running decode at once.
    service.request_current(3, bomb, 64, 64);
    ASSERT_TRUE(wait_until(service, [&] { return service.current_started_us != 0; }));
    service.stop();
    EXPECT_EQ(service.results[3]->hr, platform::IMAGING_CANCELLED);
}

// A key held over files slower than the short grace: every decode stopped after it would
// leave the screen unchanged for as long as the key is held.
TEST(DecodeService, AfterAStoppedDecodeTheNextSupersededOneMayRunLonger) {
    TempFolder folder;
    // Far past both graces.
    const std::string bomb = folder.write("bomb.png", png_zeros_rgba16(16384, 16384));
    Window window;
    DecodeService service;
    service.start(window.handle, WM_DECODED, WM_PRELOADED);
    // Request `id` while the decode before it runs; answers how long that decode may go on.
    const auto supersede = [&](std::uint64_t id) {
        EXPECT_TRUE(wait_until(service, [&] {
            return service.current_started_us != 0 && !service.current_slot.has_value() &&
                   service.results.size() == id - 2;
        }));
        service.request_current(id, bomb, 64, 64);
        std::lock_guard lock(service.mutex);
        return service.current_cancel.from_us.load() - service.current_started_us;
    };
    service.request_current(1, bomb, 64, 64);
    EXPECT_EQ(supersede(2), SUPERSEDED_DECODE_GRACE_US);
    EXPECT_EQ(supersede(3), SUPERSEDED_AFTER_STOP_GRACE_US);  // 1 was stopped
    // 2 was stopped too, but only after the longer grace: a row of hostile files alternates.
    EXPECT_EQ(supersede(4), SUPERSEDED_DECODE_GRACE_US);
    service.stop();
    for (std::uint64_t id = 1; id <= 3; ++id)
        EXPECT_EQ(service.results[id]->hr, platform::IMAGING_CANCELLED) << id;
}

TEST(DecodeService, StopEndsTheRunningDecodeAndDropsWaitingRequests) {
    TempFolder folder;
    const std::string png = folder.write("a.png", png_file(solid_image(8, 6, {})));
    const std::string slow = slow_file(folder);
    // Should the slow decode end before stop begins, the waiting request is rightly decoded and
    // the attempt proves nothing: it is made again.
    bool dropped = false;
    for (int attempt = 0; attempt < 5 && !dropped; ++attempt) {
        DecodeService service;
        service.start(nullptr, WM_DECODED, WM_PRELOADED);
        service.request_current(1, slow, 64, 64);
        ASSERT_TRUE(wait_until(service, [&] { return !service.current_slot.has_value(); }));
        service.request_current(2, png, 0, 0);
        service.stop();
        // The running decode has ended and stored its result before stop returned.
        EXPECT_TRUE(service.results.contains(1));
        EXPECT_FALSE(service.current_thread.joinable());
        dropped = !service.results.contains(2);
        service.stop();  // a second stop returns at once
    }
    EXPECT_TRUE(dropped);
}

#ifndef _WIN32  // nice values of POSIX threads
TEST(ThreadPriority, BelowNormalLowersOnlyTheCallingThread) {
    const auto tid = [] { return static_cast<id_t>(syscall(SYS_gettid)); };
    const int before = getpriority(PRIO_PROCESS, tid());
    int inside = 0;
    std::thread([&] {
        platform::set_current_thread_priority(platform::ThreadPriority::below_normal);
        inside = getpriority(PRIO_PROCESS, tid());
    }).join();
    EXPECT_GT(inside, before);
    EXPECT_EQ(getpriority(PRIO_PROCESS, tid()), before);
}

// Under `nice -n N` the workers must stay below the UI thread: their steps count from the
// process's own value. Nice only goes up here, so the test raises it once (ctest runs each case
// in a process of its own).
TEST(ThreadPriority, StepsCountFromTheProcesssOwnNiceValue) {
    const auto tid = [] { return static_cast<id_t>(syscall(SYS_gettid)); };
    const int process_nice = std::min(getpriority(PRIO_PROCESS, tid()) + 3, 19);
    ASSERT_EQ(setpriority(PRIO_PROCESS, tid(), process_nice), 0);
    struct Case {
        platform::ThreadPriority priority;
        int expected;
    };
    for (const Case c :
         {Case{platform::ThreadPriority::below_normal, std::min(process_nice + 5, 19)},
          Case{platform::ThreadPriority::lowest, std::min(process_nice + 10, 19)}}) {
        int inside = 0;
        std::thread([&] {
            platform::set_current_thread_priority(c.priority);
            inside = getpriority(PRIO_PROCESS, tid());
        }).join();
        EXPECT_EQ(inside, c.expected);
    }
}
#endif

TEST(DecodeService, PreloadStaysWithinItsRoomAndResultsNameTheFileVersion) {
    TempFolder folder;
    const std::string a = folder.write("a.png", png_file(solid_image(8, 6, {})));  // 192 bytes
    DecodeService service;
    service.start(nullptr, WM_DECODED, WM_PRELOADED);
    service.request_preload(1, a, 0, 0, 0, 0, 191);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 1; }));
    service.request_preload(2, a, 0, 0, 0, 0, 192);
    ASSERT_TRUE(wait_until(service, [&] { return service.results.size() == 2; }));
    service.stop();

    EXPECT_TRUE(service.take_result(1)->over_budget);
    const auto kept = service.take_result(2);
    ASSERT_FALSE(kept->failed);
    EXPECT_EQ(kept->identity, platform::file_identity(a));
    EXPECT_NE(kept->identity, platform::FileIdentity{});
}

}  // namespace
