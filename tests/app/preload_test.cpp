/*
 * Tests the preload logic at two levels: the pure `preload_candidates` order, and App's request
 * and answer cycle driven by hand. `PreloadApp` builds a listing and a decode service that is
 * never started, so each request waits in `preload_slot`. The test answers it by placing a
 * `DecodeResult` in `results` and calling `on_preload_done`, which may queue the next request. The
 * cases cover candidate order, skipped cached, in-flight, failed and over-budget files, stale or
 * moved-away answers, the size of the failed list, a navigation walk that must hit the cache, and
 * minimizing.
 */
#include "pipeline/preload.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "support/offscreen_renderer.h"
#include "support/temp_folder.h"

namespace {

using Indices = std::vector<std::int32_t>;

// Each case gives the current index, the last step, the listing size and the expected order. From
// 10 going forward in 20 files the order is the next two ahead, then one back (11, 12, 9). At 19
// nothing lies ahead, so only 18 is left. A single file gives nothing.
TEST(PreloadCandidates, FollowTheDirectionOfTravel) {
    struct Case {
        std::int32_t current;
        std::int32_t direction;
        std::size_t count;
        Indices expected;
    };
    const Case cases[] = {
        {10, +1, 20, {11, 12, 9}},
        {10, -1, 20, {9, 8, 11}},
        {19, +1, 20, {18}},
        {0, 0, 20, {1, 2}},  // first image, no step yet: forward
        {1, -1, 20, {0, 2}},
        {0, 0, 1, {}},
        {5, +3, 20, {6, 7, 4}},  // a larger step still moves one entry at a time
    };
    // The streamed text names the failing case, because the loop gives every case the same source
    // line.
    for (const Case& c : cases)
        EXPECT_EQ(preload_candidates(c.current, c.direction, c.count), c.expected)
            << c.current << " dir " << c.direction << " of " << c.count;
}

// An App with a listing of `count` files and a decode service that is never started,
// so every preload request stays in its slot for the test to answer.
struct PreloadApp {
    // Members are destroyed in reverse order, so the folder holding the log outlives the App and
    // anything the App writes while it is destroyed.
    TempFolder folder;
    App app;

    PreloadApp(std::int32_t count, std::int32_t current, std::int32_t direction) {
        app.log_path = folder.file("timing.log");
        // 0x10000000 bytes is 256 MiB. The tests here insert entries of at most 1 MiB, so the
        // budget never limits them.
        app.image_cache = std::make_unique<BitmapCache>(0x10000000);
        app.decode_service = std::make_unique<DecodeService>();
        // The files are named "/pics/0.jpg" up to "/pics/{count-1}.jpg", so `path(i)` maps a list
        // index back to its file. A `current` of -1 stands for an image that is not in the
        // listing.
        auto list = std::make_shared<Navigation::Result>();
        for (std::int32_t i = 0; i < count; ++i) list->files.push_back(path(i));
        list->index = current;
        app.file_list = list;
        app.file_list_ready = true;
        app.current_index = current;
        app.nav_direction = direction;
        // A ready listing and an image on screen are both set, so `request_preload` has everything
        // it needs to choose a candidate.
        app.has_image = true;
    }

    static std::string path(std::int32_t index) { return fmt::format("/pics/{}.jpg", index); }

    // The list index of the request waiting in the preload slot, or -1.
    std::int32_t requested() {
        // Finds the slot's path in the listing and returns its position.
        if (!app.decode_service->preload_slot) return -1;
        const auto& files = app.file_list->files;
        auto found = std::find(files.begin(), files.end(), app.decode_service->preload_slot->path);
        return static_cast<std::int32_t>(found - files.begin());
    }

    // Answers the waiting request (or `id` for a stale answer) and runs the handler.
    void answer(bool over_budget, bool failed, std::uint64_t id = 0) {
        // The request is copied before `reset`, because `reset` destroys the object held in the
        // slot.
        PreloadRequest request = *app.decode_service->preload_slot;
        app.decode_service->preload_slot.reset();
        auto result = std::make_shared<DecodeResult>();
        // An `id` of 0 means "answer the request itself"; any other value makes an answer that the
        // App should treat as stale.
        result->id = id ? id : request.id;
        result->is_preload = true;
        result->path = request.path;
        // An over-budget answer is also flagged as failed, so only `over_budget` tells a refusal
        // from a real failure.
        result->failed = failed || over_budget;
        result->over_budget = over_budget;
        // The handler looks its result up by id, so the result must be stored under the same id
        // that is passed to `on_preload_done`.
        app.decode_service->results[result->id] = result;
        app.on_preload_done(result->id);
    }

    // Answers the waiting request with decoded `pixels` and runs the handler; returns the request.
    PreloadRequest answer_with(std::shared_ptr<DecodedPixels> pixels) {
        PreloadRequest request = *app.decode_service->preload_slot;
        app.decode_service->preload_slot.reset();
        auto result = std::make_shared<DecodeResult>();
        result->id = request.id;
        result->is_preload = true;
        result->path = request.path;
        result->pixels = std::move(pixels);
        app.decode_service->results[request.id] = result;
        app.on_preload_done(request.id);
        return request;
    }

    // Requests made one after another when every answer is a failure.
    Indices chain_of_failures() {
        // Each failed answer makes `on_preload_done` request the next candidate. The loop ends
        // when the handler leaves the slot empty.
        Indices chain;
        app.request_preload();
        while (requested() >= 0) {
            chain.push_back(requested());
            answer(false, true);
        }
        return chain;
    }

    std::string log() const { return read_whole_file(app.log_path); }
};

TEST(Preload, ChainRequestsNeighboursOneAfterAnother) {
    PreloadApp forward(20, 10, +1);
    EXPECT_EQ(forward.chain_of_failures(), (Indices{11, 12, 9}));
    // The first preload of a fresh App has id 1.
    EXPECT_NE(forward.log().find("preload: failed id=1 /pics/11.jpg"), std::string::npos);
    // Failed files are never chosen again.
    forward.app.request_preload();
    EXPECT_EQ(forward.requested(), -1);

    PreloadApp backward(20, 10, -1);
    EXPECT_EQ(backward.chain_of_failures(), (Indices{9, 8, 11}));
}

// With the box set to 1920x1040, the request must carry that box rather than asking for a
// full-size decode.
TEST(Preload, RequestCarriesTheDecodeBox) {
    PreloadApp p(20, 10, +1);
    p.app.decode_box_w = 1920;
    p.app.decode_box_h = 1040;
    p.app.request_preload();
    ASSERT_TRUE(p.app.decode_service->preload_slot);
    EXPECT_EQ(p.app.decode_service->preload_slot->box_width, 1920u);  // not full size
    EXPECT_EQ(p.app.decode_service->preload_slot->box_height, 1040u);
}

TEST(Preload, SkipsCachedAndInFlightFiles) {
    PreloadApp p(20, 10, +1);
    auto cached = std::make_shared<DecodedImage>();
    cached->path = PreloadApp::path(11);
    p.app.image_cache->insert(cached, false);
    // 11 is already cached, so the first candidate that is still needed is 12.
    p.app.request_preload();
    EXPECT_EQ(p.requested(), 12);
    std::uint64_t id = p.app.preload_request_id;

    // Asking again while 12 is on its way requests nothing new.
    p.app.decode_service->preload_slot.reset();
    p.app.request_preload();
    EXPECT_EQ(p.requested(), -1);
    EXPECT_EQ(p.app.preload_request_id, id);
}

TEST(Preload, WaitsForNavigationAndList) {
    PreloadApp awaiting(20, 10, +1);
    // A pending navigation to 11 holds preloading back. The next two apps cover an image outside
    // the listing and an empty listing.
    awaiting.app.pending_index = 11;
    awaiting.app.request_preload();
    EXPECT_EQ(awaiting.requested(), -1);

    PreloadApp no_index(20, -1, +1);
    no_index.app.request_preload();
    EXPECT_EQ(no_index.requested(), -1);

    PreloadApp empty(0, 0, +1);
    empty.app.request_preload();
    EXPECT_EQ(empty.requested(), -1);
}

TEST(Preload, StaleAnswerChangesNothing) {
    PreloadApp p(20, 10, +1);
    p.app.request_preload();
    std::string in_flight = p.app.preload_path;
    // The answer carries `preload_request_id + 7`, which matches no request in flight. The App
    // must log it as stale and keep its own state: the path in flight stays, no failure is
    // recorded and no new request is made.
    p.answer(false, true, p.app.preload_request_id + 7);
    EXPECT_NE(p.log().find(fmt::format("preload: stale id={} dropped", p.app.preload_request_id + 7)),
              std::string::npos);
    EXPECT_EQ(p.app.preload_path, in_flight);
    EXPECT_TRUE(p.app.failed_preloads.empty());
    EXPECT_EQ(p.requested(), -1);
}

TEST(Preload, MovedAwayResultIsDroppedWithoutMarkingIt) {
    PreloadApp p(20, 10, +1);
    p.app.request_preload();  // 11
    // Moving to 14 leaves 11 three entries away. The result is neither cached nor marked failed,
    // and the chain restarts from 14, so 15 is next.
    p.app.current_index = 14;  // 11 is now three entries away
    PreloadRequest request = p.answer_with(std::make_shared<DecodedPixels>());

    EXPECT_NE(p.log().find(fmt::format("preload: dropped (moved away) id={}", request.id)),
              std::string::npos);
    EXPECT_FALSE(p.app.image_cache->contains(request.path, {}));
    EXPECT_FALSE(p.app.is_preload_failed(request.path));
    EXPECT_EQ(p.requested(), 15);  // the chain goes on from the new position
}

TEST(Preload, ResultTwoEntriesAwayIsKept) {
    PreloadApp p(20, 10, +1);
    // Turning the pixels into a cached bitmap needs a renderer, so an 8x8 offscreen one is
    // supplied.
    p.app.renderer = std::make_unique<Renderer>(offscreen_renderer(8, 8));
    p.app.request_preload();  // 11
    // At 13, the result for 11 is two entries away, which still counts as near enough to keep.
    p.app.current_index = 13;
    auto pixels = std::make_shared<DecodedPixels>();
    pixels->width = pixels->height = 2;
    // The stride is 2 pixels times 4 bytes, and 16 bytes cover the two rows. The full size of
    // 40x30 is what the cache entry must report, not the decoded 2x2.
    pixels->stride = 8;
    pixels->full_width = 40;
    pixels->full_height = 30;
    pixels->bytes = 16;
    pixels->data.assign(16, 0xFF);
    const PreloadRequest request = p.answer_with(pixels);

    EXPECT_EQ(p.log().find("moved away"), std::string::npos);
    EXPECT_NE(p.log().find(fmt::format("preload: done id={} ", request.id)), std::string::npos);
    const auto cached = p.app.image_cache->lookup(PreloadApp::path(11), {});
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->width, 40u);
    EXPECT_EQ(cached->height, 30u);
    EXPECT_TRUE(cached->bitmap);
}

TEST(Preload, FailedListKeepsTheNewest512) {
    App app;
    // Marks 513 paths (0 to 512), one more than the list holds, then repeats the newest to show
    // that a duplicate does not count.
    for (int i = 0; i <= 512; ++i) app.mark_preload_failed(PreloadApp::path(i));
    app.mark_preload_failed(PreloadApp::path(512));  // already listed: no change
    EXPECT_EQ(app.failed_preloads.size(), 512u);
    EXPECT_FALSE(app.is_preload_failed(PreloadApp::path(0)));
    EXPECT_TRUE(app.is_preload_failed(PreloadApp::path(1)));
    EXPECT_TRUE(app.is_preload_failed(PreloadApp::path(512)));
}

TEST(Preload, BudgetSkipIsNotRepeatedUntilSomethingChanges) {
    PreloadApp p(20, 10, +1);
    Indices chain;
    p.app.request_preload();
    // The guard stops a chain that would otherwise repeat forever. A refused file is skipped but
    // not marked failed, so the chain still ends after 11, 12 and 9.
    for (int guard = 0; guard < 10 && p.requested() >= 0; ++guard) {
        chain.push_back(p.requested());
        p.answer(true, false);
    }
    EXPECT_EQ(chain, (Indices{11, 12, 9}));
    EXPECT_NE(p.log().find("preload: skipped budget id=1 /pics/11.jpg"), std::string::npos);
    EXPECT_FALSE(p.app.is_preload_failed(PreloadApp::path(11)));

    // A new image on screen lifts the refusal.
    p.app.shown_request_id = p.app.last_request_id + 1;
    p.app.last_request_id = p.app.shown_request_id;
    p.app.request_preload();
    EXPECT_EQ(p.requested(), 11);
    p.answer(true, false);
    EXPECT_EQ(p.requested(), 12);

    // So does a change in the image cache.
    p.app.decode_service->preload_slot.reset();
    // Emptying the slot and `preload_path` ends the request in flight. Inserting a 1 MiB image
    // then changes the cache, which also lifts the refusals.
    p.app.preload_path.clear();
    auto other = std::make_shared<DecodedImage>();
    other->path = "/elsewhere.jpg";
    other->bytes = 1 << 20;
    p.app.image_cache->insert(other, false);
    p.app.request_preload();
    EXPECT_EQ(p.requested(), 11);
}

// Walks a folder of images whose sizes repeat `sizes_mib` against an image cache of
// `budget_mib`, answering every preload as the decoder would (refused over its byte limit) and
// every navigation decode: each step in the direction of travel must be a cache hit whenever
// the next image fits in the cache beside the one on screen, a step back whenever it fits
// beside that one and the two ahead, and every preload chain must end.
TEST(Preload, NextStepIsAHitWheneverTheNextImageFits) {
    struct Case {
        std::uint64_t budget_mib;
        std::vector<std::uint64_t> sizes_mib;
    };
    const Case cases[] = {
        {256, {95}},      // one neighbour fits beside the image on screen
        {256, {60}},      // all three fit
        {256, {80}},      // two fit: the next and the one after it
        {256, {50}},      // all three and a step back fit
        {256, {95, 20}},  // a large and a small one in turn
        {200, {95}},
        {100, {30, 60}},
        {100, {10, 85}},
        {150, {95}},  // never fits: every step misses
        {256, {120, 20}},
    };
    // Six steps forward, four back, then two forward, so the walk covers going on, turning round
    // and turning back.
    const Indices walk = {+1, +1, +1, +1, +1, +1, -1, -1, -1, -1, +1, +1};
    constexpr std::uint64_t MIB = 1 << 20;
    // The headless platform is reset and a window class is registered, so each case can create a
    // real window for its renderer.
    platform::headless::reset();
    platform::register_window_class({"PreloadTest", platform::default_window_proc, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("cache {} MiB, images of {} MiB", c.budget_mib,
                                 fmt::join(c.sizes_mib, "/")));
        // Twelve files, starting at 3, leave room for six steps forward and the steps back.
        PreloadApp p(12, 3, +1);
        p.app.hwnd = platform::create_window("PreloadTest", "test", platform::WS_POPUP, {0, 0, 8, 8});
        p.app.renderer = std::make_unique<Renderer>();
        ASSERT_TRUE(p.app.renderer->init(p.app.hwnd));
        p.app.image_cache = std::make_unique<BitmapCache>(c.budget_mib * MIB);
        // Sizes repeat by list index. For {95, 20}, index 0 is 95 MiB, index 1 is 20 MiB and index
        // 2 is 95 MiB again.
        const auto bytes_of = [&](const std::string& path) {
            const auto& files = p.app.file_list->files;
            const auto index = static_cast<std::size_t>(
                std::find(files.begin(), files.end(), path) - files.begin());
            return c.sizes_mib[index % c.sizes_mib.size()] * MIB;
        };
        // The pixel data is a single pixel, but `bytes` reports the chosen size, so the cache
        // accounts for the large image without allocating it.
        const auto decoded = [&](const std::string& path) {
            auto pixels = std::make_shared<DecodedPixels>();
            pixels->width = pixels->height = pixels->full_width = pixels->full_height = 1;
            pixels->stride = 4;
            pixels->data.assign(4, 0xFF);
            pixels->bytes = bytes_of(path);
            return pixels;
        };
        const auto answer_navigation = [&] {
            CurrentRequest request = *p.app.decode_service->current_slot;
            p.app.decode_service->current_slot.reset();
            auto result = std::make_shared<DecodeResult>();
            result->id = request.id;
            result->path = request.path;
            result->pixels = decoded(request.path);
            p.app.decode_service->results[request.id] = result;
            p.app.on_decode_done(request.id);
        };
        // Acts as the decoder: it refuses any file larger than the smaller of `preload_byte_limit`
        // and the room the request reports. The cap of 10 answers turns a chain that goes round
        // into a test failure instead of a hang.
        const auto run_preload_chain = [&] {
            int requests = 0;
            for (; p.app.decode_service->preload_slot && requests < 10; ++requests) {
                const PreloadRequest& request = *p.app.decode_service->preload_slot;
                const std::uint64_t limit = std::min(
                    preload_byte_limit(request.cache_bytes, request.current_bytes), request.room_bytes);
                if (bytes_of(request.path) > limit) {
                    p.answer(true, false);
                } else {
                    p.answer_with(decoded(request.path));
                }
            }
            EXPECT_LT(requests, 10) << "the preload chain goes round";
        };

        // The first image is decoded through the navigation path, and its preloads are then run to
        // the end.
        p.app.request_decode(PreloadApp::path(3), 3, false);
        answer_navigation();
        run_preload_chain();
        std::int32_t previous_step = +1;
        // The expectations are worked out before `step`, because the step changes `current_index`
        // and `current_path`.
        for (std::int32_t step : walk) {
            const std::string on_screen = p.app.current_path;
            const std::string next =
                p.app.file_list->files[static_cast<std::size_t>(p.app.current_index + step)];
            // Counts entries ahead in the previous direction, which is where the preloads of the
            // last position went.
            const auto onwards = [&](std::int32_t entries) {
                return p.app.file_list->files[static_cast<std::size_t>(
                    p.app.current_index + entries * previous_step)];
            };
            // For example, with a 256 MiB cache and 95 MiB images, 95 + 95 = 190 fits, so a
            // forward step must hit. A step back needs 4 × 95 = 380, which does not fit, so it may
            // miss.
            const bool fits = bytes_of(on_screen) + bytes_of(next) <= c.budget_mib * MIB;
            const bool ahead = step == previous_step;
            const bool fits_beside_two_ahead = bytes_of(on_screen) + bytes_of(onwards(1)) +
                                                   bytes_of(onwards(2)) + bytes_of(next) <=
                                               c.budget_mib * MIB;
            SCOPED_TRACE(fmt::format("step {} from {}", step, on_screen));
            p.app.step(step);
            // A step that finds the image cached starts no navigation decode, so an empty
            // `current_slot` means a cache hit.
            const bool hit = !p.app.decode_service->current_slot;
            if ((fits && ahead) || fits_beside_two_ahead) {
                EXPECT_TRUE(hit);
            }
            if (!hit) answer_navigation();
            ASSERT_EQ(p.app.current_path, next);
            run_preload_chain();
            // Whatever the walk does, the cache must stay within its budget.
            EXPECT_LE(p.app.image_cache->bytes, c.budget_mib * MIB);
            previous_step = step;
        }
        // The renderer is released before its window is destroyed.
        p.app.renderer.reset();
        platform::destroy_window(p.app.hwnd);
    }
}

TEST(Preload, MinimizedSkipsUntilRestored) {
    PreloadApp p(20, 10, +1);
    p.app.request_preload();  // 11 in flight
    std::uint64_t in_flight = p.app.preload_request_id;
    // Minimizing makes the preload in flight stale, so its answer is dropped. Later requests are
    // skipped until the window is restored.
    p.app.window_proc(platform::WM_SIZE, platform::SIZE_MINIMIZED, 0);
    p.answer(false, false, in_flight);  // the preload in flight now answers as stale
    p.app.request_preload();
    EXPECT_EQ(p.requested(), -1);
    std::string log = p.log();
    EXPECT_NE(log.find(fmt::format("preload: stale id={} dropped", in_flight)), std::string::npos);
    EXPECT_NE(log.find("preload: skipped minimized"), std::string::npos);

    // Restoring starts preloading again from the current position, so 11 is requested.
    p.app.window_proc(platform::WM_SIZE, platform::SIZE_RESTORED, 0);
    EXPECT_EQ(p.requested(), 11);
}

}  // namespace
