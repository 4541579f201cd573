// The current-image pipeline on a headless App. The decode service is never started, so a
// request stays in its slot for the test to read, and the test plays the decode thread by
// storing results and calling on_decode_done.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "platform/canvas.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "render/renderer.h"
#include "support/temp_folder.h"

namespace {

constexpr std::int32_t BAD_DATA = static_cast<std::int32_t>(0x88982F60);

std::shared_ptr<DecodedPixels> pixels(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t full_width, std::uint32_t full_height,
                                      std::size_t extra_frames = 0) {
    auto made = std::make_shared<DecodedPixels>();
    made->width = width;
    made->height = height;
    made->stride = width * 4;
    made->full_width = full_width;
    made->full_height = full_height;
    made->data.assign(std::size_t{made->stride} * height, 0xFF);
    made->frames.assign(extra_frames, made->data);
    if (extra_frames > 0) made->delays_ms.assign(extra_frames + 1, 100);
    made->bytes = std::uint64_t{made->stride} * height * (extra_frames + 1);
    return made;
}

struct PipelineTest : ::testing::Test {
    TempFolder folder;
    App app;

    PipelineTest() {
        platform::headless::reset();
        platform::register_window_class({"PipelineTest", platform::default_window_proc, {}});
        app.hwnd =
            platform::create_window("PipelineTest", "test", platform::WS_POPUP, {0, 0, 64, 48});
        app.renderer = std::make_unique<Renderer>();
        app.renderer->init(app.hwnd);
        app.decode_service = std::make_unique<DecodeService>();
        app.image_cache = std::make_unique<BitmapCache>(0x10000000);
        app.decode_box_w = 64;
        app.decode_box_h = 48;
        app.log_path = folder.file("timing.log");
        auto list = std::make_shared<Navigation::Result>();
        for (int i = 0; i < 10; ++i) list->files.push_back(folder.file(fmt::format("{}.png", i)));
        list->index = 0;
        app.file_list = list;
        app.file_list_ready = true;
    }

    ~PipelineTest() override {
        app.renderer.reset();
        platform::destroy_window(app.hwnd);
    }

    const std::string& file(int index) const { return app.file_list->files[index]; }

    // Plays the decode thread: stores the answer to `id` and announces it.
    void answer(std::uint64_t id, const std::string& path, std::shared_ptr<DecodedPixels> px,
                std::int32_t hr = 0) {
        auto result = std::make_shared<DecodeResult>();
        result->id = id;
        result->path = path;
        result->failed = px == nullptr;
        result->hr = hr;
        result->pixels = std::move(px);
        app.decode_service->results[id] = std::move(result);
        app.on_decode_done(id);
    }

    // Plays the preload thread: stores its answer to `id` and announces it.
    // `identity` is the file's as the decode began.
    void answer_preload(std::uint64_t id, const std::string& path,
                        std::shared_ptr<DecodedPixels> px, bool over_budget = false,
                        const platform::FileIdentity& identity = {}) {
        auto result = std::make_shared<DecodeResult>();
        result->id = id;
        result->is_preload = true;
        result->path = path;
        result->identity = identity;
        result->failed = px == nullptr;
        result->over_budget = over_budget;
        result->pixels = std::move(px);
        app.decode_service->results[id] = std::move(result);
        app.on_preload_done(id);
    }

    // The preload the thread has taken from its slot, as it runs; empties the slot.
    PreloadRequest start_preload() {
        auto& slot = app.decode_service->preload_slot;
        EXPECT_TRUE(slot);
        if (!slot) return {};
        PreloadRequest request = *slot;
        slot.reset();
        return request;
    }

    // The id waiting in the current-image slot, 0 when none; empties the slot.
    std::uint64_t take_current_request() {
        auto& slot = app.decode_service->current_slot;
        const std::uint64_t id = slot ? slot->id : 0;
        slot.reset();
        return id;
    }

    // The start image as init requests it, answered with a 32-wide bitmap of a 200-wide file.
    void show_start() {
        app.request_decode(file(0), -1, false);
        answer(take_current_request(), file(0), pixels(32, 24, 200, 150));
    }

    // A 1x1 image as a preload would have left it in the image cache.
    std::shared_ptr<DecodedImage> cache_image(const std::string& path) {
        auto cached = std::make_shared<DecodedImage>();
        cached->path = path;
        cached->bitmap = app.renderer->create_bitmap(1, 1, pixels(1, 1, 1, 1)->data.data(), 4);
        cached->width = cached->height = 1;
        app.image_cache->insert(cached, false);
        return cached;
    }

    std::string log_text() const { return read_whole_file(app.log_path); }
    bool logged(const std::string& line) const {
        return log_text().find(line) != std::string::npos;
    }
};

TEST_F(PipelineTest, FastSteppingShowsInterimImagesAndDropsStaleResults) {
    show_start();
    EXPECT_EQ(app.current_index, 0);  // the start image takes the listing's start index
    EXPECT_EQ(app.pending_index, -1);

    // Each step starts from the entry last asked for, not the one on screen.
    std::uint64_t ids[3];
    for (std::uint64_t& id : ids) {
        app.step(+1);
        id = app.current_request_id;
    }
    EXPECT_EQ(app.pending_index, 3);
    EXPECT_TRUE(logged(fmt::format("decode: request id={} idx=3\r\n", ids[2])));
    ASSERT_TRUE(app.decode_service->current_slot);
    EXPECT_EQ(app.decode_service->current_slot->box_width, 64u);  // the decode box, not 0 x 0
    EXPECT_EQ(app.decode_service->current_slot->box_height, 48u);
    EXPECT_EQ(take_current_request(),
              ids[2]);  // the first was taken by the thread, the second replaced

    answer(ids[0], file(1), pixels(32, 24, 200, 150));
    EXPECT_TRUE(logged(fmt::format("decode: interim id={} idx=1 shown\r\n", ids[0])));
    // Only the answered id and older ones are forgotten.
    EXPECT_EQ(app.requested_indices, (std::map<std::uint64_t, std::int32_t>{{ids[1], 2}, {ids[2], 3}}));
    EXPECT_EQ(app.current_index, 1);
    EXPECT_EQ(app.current_path, file(1));
    EXPECT_EQ(app.pending_index, 3);  // the newest request is still awaited

    // A failed older result shows nothing.
    answer(ids[1], file(2), nullptr, BAD_DATA);
    EXPECT_TRUE(logged(fmt::format("decode: stale id={} ignored\r\n", ids[1])));
    EXPECT_EQ(app.current_path, file(1));

    answer(ids[2], file(3), pixels(32, 24, 200, 150));
    EXPECT_EQ(app.current_index, 3);
    EXPECT_EQ(app.pending_index, -1);
    EXPECT_TRUE(logged(fmt::format("nav: next idx=3 id={} total_ms=", ids[2])));
    EXPECT_FALSE(logged("nav: next idx=1"));  // interim images are not timed

    answer(ids[0], file(1), pixels(32, 24, 200, 150));
    EXPECT_TRUE(
        logged(fmt::format("decode: stale id={} ignored (newer image on screen)\r\n", ids[0])));
    EXPECT_EQ(app.current_path, file(3));

    // Only the image on screen is pinned; the first picture is reported once.
    for (const auto& [path, entry] : app.image_cache->entries)
        EXPECT_EQ(entry.pinned, path == file(3)) << path;
    const std::string text = log_text();
    const auto first = text.find("first_render_ms=");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("first_render_ms=", first + 1), std::string::npos);
}

TEST_F(PipelineTest, CacheHitShowsAtOnceAndOutstandingDecodesAnswerStale) {
    show_start();
    app.step(+1);  // miss: id 2 for entry 1
    const std::uint64_t outstanding = app.current_request_id;
    EXPECT_TRUE(logged(fmt::format("cache: miss {}\r\n", file(1))));

    const auto cached = cache_image(file(2));

    app.step(+1);  // from entry 1, the one asked for: entry 2 is cached
    EXPECT_TRUE(logged(fmt::format("cache: hit {}\r\n", file(2))));
    EXPECT_EQ(app.current_image, cached);
    EXPECT_EQ(app.current_index, 2);
    EXPECT_EQ(app.pending_index, -1);
    EXPECT_TRUE(app.requested_indices.empty());
    EXPECT_TRUE(logged(fmt::format("nav: next idx=2 id={} total_ms=", app.current_request_id)));
    // The hit does not withdraw the request waiting in the mailbox.
    EXPECT_EQ(app.decode_service->current_slot->id, outstanding);

    answer(outstanding, file(1), pixels(32, 24, 200, 150));
    EXPECT_TRUE(logged(
        fmt::format("decode: stale id={} ignored (newer image on screen)\r\n", outstanding)));
    EXPECT_EQ(app.current_image, cached);
    EXPECT_EQ(app.current_index, 2);
}

TEST_F(PipelineTest, FailedNewestDecodeMovesThePositionAndLogsAFailedNavigation) {
    show_start();
    app.step(+1);
    const std::uint64_t id = take_current_request();
    answer(id, file(1), nullptr, BAD_DATA);
    EXPECT_TRUE(app.has_error);
    EXPECT_FALSE(app.has_image);
    EXPECT_EQ(app.current_index, 1);
    EXPECT_TRUE(logged(fmt::format("nav: next idx=1 id={} total_ms=", id)));
    EXPECT_TRUE(logged("(failed)\r\n"));
    app.step(+1);  // stepping continues from the failed entry
    EXPECT_EQ(app.pending_index, 2);

    // A bitmap that cannot be made is a failure too, without a navigation line.
    answer(take_current_request(), file(2), pixels(0, 0, 0, 0));
    EXPECT_TRUE(app.has_error);
    EXPECT_EQ(app.current_index, 2);
    EXPECT_FALSE(logged("nav: next idx=2"));
}

TEST_F(PipelineTest, StepStopsAtBothEndsAndWaitsForTheListing) {
    struct Case {
        const char* name;
        bool ready;
        std::int32_t start_index;
        std::int32_t current;
        std::int32_t delta;
        std::int32_t requested;  // list index asked for, -1 for none
        std::int32_t pending_step;
    };
    const Case cases[] = {
        {"forward", true, 0, 4, +1, 5, 0},
        {"back", true, 0, 4, -1, 3, 0},
        {"past the last entry", true, 0, 9, +1, -1, 0},
        {"before the first entry", true, 0, 0, -1, -1, 0},
        {"nothing on screen steps from the start index", true, 6, -1, -1, 5, 0},
        {"start file not listed", true, -1, -1, +1, -1, 0},
        {"listing not arrived", false, 0, 4, +1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.file_list->index = c.start_index;
        app.file_list_ready = c.ready;
        app.current_index = c.current;
        app.pending_index = -1;
        app.pending_step = 0;
        app.step(c.delta);
        const auto& slot = app.decode_service->current_slot;
        EXPECT_EQ(slot ? slot->path : "", c.requested >= 0 ? file(c.requested) : "");
        EXPECT_EQ(app.pending_index, c.requested);
        EXPECT_EQ(app.pending_step, c.pending_step);
        take_current_request();
    }
}

TEST_F(PipelineTest, DetailIsRequestedOnlyWhenTheScaleNeedsMorePixels) {
    struct Case {
        const char* name;
        std::uint32_t bitmap_width;
        std::uint32_t full_width;
        float scale;
        std::size_t extra_frames;
        bool requested;
    };
    const Case cases[] = {
        {"1:1 of a screen-sized decode", 32, 200, 1.0f, 0, true},
        {"fit: the bitmap already has the pixels", 32, 200, 0.16f, 0, false},
        {"just past half a pixel more", 32, 200, 0.17f, 0, true},
        {"decoded at full size already", 32, 32, 4.0f, 0, false},
        {"animation", 32, 200, 1.0f, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.request_decode(file(0), 0, false);
        answer(take_current_request(), file(0),
               pixels(c.bitmap_width, 24, c.full_width, 150, c.extra_frames));
        app.scale = c.scale;
        app.request_detail();
        const auto& slot = app.decode_service->current_slot;
        ASSERT_EQ(slot.has_value(), c.requested);
        if (c.requested) {
            EXPECT_EQ(slot->path, file(0));
            EXPECT_EQ(slot->box_width, 0u);
            EXPECT_EQ(slot->box_height, 0u);
            EXPECT_EQ(app.detail_request_id, slot->id);
            EXPECT_TRUE(logged(fmt::format("detail: request id={} {}\r\n", slot->id, file(0))));
        }
        take_current_request();
        app.detail_request_id = 0;
    }
}

TEST_F(PipelineTest, FailedDetailIsNotRequestedAgainUntilAnotherImageIsShown) {
    struct Case {
        const char* name;
        std::shared_ptr<DecodedPixels> answer;
        bool unavailable_logged;
    };
    const Case cases[] = {
        {"the decode fails", nullptr, true},
        {"its bitmap cannot be made", pixels(0, 0, 200, 150), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app.log_path);
        show_start();
        app.scale = 1.0f;
        app.request_detail();
        const std::uint64_t detail = take_current_request();
        ASSERT_NE(detail, 0u);

        answer(detail, file(0), c.answer, c.answer ? 0 : BAD_DATA);
        EXPECT_EQ(logged(fmt::format("detail: unavailable hr=0x88982F60 {}\r\n", file(0))),
                  c.unavailable_logged);
        EXPECT_TRUE(app.has_image);  // the screen-sized image stays
        EXPECT_EQ(app.detail_image, nullptr);
        app.request_detail();
        app.request_detail();
        EXPECT_EQ(take_current_request(), 0u);
    }

    app.step(+1);
    answer(take_current_request(), file(1), pixels(32, 24, 200, 150));
    app.scale = 1.0f;
    app.request_detail();
    const std::uint64_t second = take_current_request();
    ASSERT_NE(second, 0u);
    answer(second, file(1), pixels(200, 150, 200, 150));
    ASSERT_NE(app.detail_image, nullptr);
    EXPECT_EQ(platform::bitmap_width(*app.detail_image->bitmap), 200u);
    EXPECT_TRUE(logged("detail: done decode_ms="));
    // The detail never enters the image cache.
    EXPECT_EQ(app.image_cache->lookup(file(1), {}), app.current_image);
}

TEST_F(PipelineTest, DetailArrivingAfterTheUserMovedOnIsStale) {
    struct Case {
        const char* name;
        std::int32_t target;
        bool cached;  // the move is a cache hit: the next image is on screen before the detail
        const char* stale_line;
    };
    const Case cases[] = {
        {"next image still decoding", 1, false, "decode: stale id={} ignored\r\n"},
        {"next image shown from the cache", 2, true,
         "decode: stale id={} ignored (newer image on screen)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show_start();
        app.scale = 1.0f;
        app.request_detail();
        const std::uint64_t detail = take_current_request();
        ASSERT_NE(detail, 0u);
        if (c.cached) cache_image(file(c.target));
        app.go_to(file(c.target), c.target);  // abandons the detail
        const std::uint64_t next = take_current_request();
        EXPECT_EQ(app.detail_request_id, 0u);

        answer(detail, file(0), pixels(200, 150, 200, 150));
        EXPECT_TRUE(logged(fmt::format(fmt::runtime(c.stale_line), detail)));
        EXPECT_EQ(app.detail_image, nullptr);
        EXPECT_EQ(app.current_path, c.cached ? file(c.target) : file(0));
        if (next != 0) answer(next, file(c.target), pixels(32, 24, 200, 150));
        EXPECT_EQ(app.current_path, file(c.target));
        EXPECT_EQ(app.detail_image, nullptr);
    }
}

TEST_F(PipelineTest, UploadUsesTheFullSizeAndShowsABrokenAnimationStill) {
    DecodeResult result;
    result.path = file(0);
    result.pixels = pixels(4, 3, 40, 30, 2);
    const auto animated = app.upload_result(result);
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->width, 40u);
    EXPECT_EQ(animated->height, 30u);
    EXPECT_EQ(animated->bytes, 3u * 4 * 3 * 4);
    EXPECT_EQ(animated->frame_bitmaps.size(), 3u);
    EXPECT_EQ(animated->frame_bitmaps[0], animated->bitmap);
    EXPECT_EQ(animated->delays_ms.size(), 3u);

    // The third frame cannot be made: a still of the first frame.
    auto broken = pixels(4, 3, 4, 3, 4);
    broken->frames[1].resize(5);
    result.pixels = broken;
    const auto still = app.upload_result(result);
    ASSERT_NE(still, nullptr);
    EXPECT_NE(still->bitmap, nullptr);
    EXPECT_TRUE(still->frame_bitmaps.empty());
    EXPECT_TRUE(still->delays_ms.empty());

    result.pixels = nullptr;
    EXPECT_EQ(app.upload_result(result), nullptr);
}

TEST_F(PipelineTest, StepOntoTheFileBeingPreloadedWaitsForThatPreload) {
    show_start();
    const PreloadRequest preload = start_preload();
    ASSERT_EQ(preload.path, file(1));

    app.step(+1);
    EXPECT_EQ(take_current_request(), 0u) << "the file would be decoded twice";
    EXPECT_EQ(app.pending_index, 1);

    answer_preload(preload.id, file(1), pixels(32, 24, 200, 150));
    EXPECT_EQ(app.current_path, file(1));
    EXPECT_EQ(app.current_index, 1);
    EXPECT_EQ(app.pending_index, -1);
    EXPECT_TRUE(app.image_cache->contains(file(1), {}));
    EXPECT_TRUE(logged("nav: next idx=1 id="));
    // The chain goes on from the picture now on screen.
    EXPECT_EQ(start_preload().path, file(2));
}

TEST_F(PipelineTest, TakenOverPreloadRefusedForItsByteLimitIsDecodedAsTheCurrentImage) {
    show_start();
    const PreloadRequest preload = start_preload();
    app.step(+1);
    answer_preload(preload.id, file(1), nullptr, true);
    const std::uint64_t id = take_current_request();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(app.pending_index, 1);
    answer(id, file(1), pixels(32, 24, 200, 150));
    EXPECT_EQ(app.current_path, file(1));
    EXPECT_TRUE(logged("nav: next idx=1 id="));
}

TEST_F(PipelineTest, StepWaitingForAPreloadCompletesAcrossMinimizeAndRestore) {
    // The preload may answer while the window is still minimized or after it is restored.
    for (const bool answer_while_minimized : {true, false}) {
        SCOPED_TRACE(answer_while_minimized ? "answered while minimized" : "answered after");
        app.image_cache = std::make_unique<BitmapCache>(0x10000000);
        app.preload_path.clear();
        app.current_index = -1;
        show_start();
        const PreloadRequest preload = start_preload();
        ASSERT_EQ(preload.path, file(1));
        app.step(+1);

        app.window_proc(platform::WM_SIZE, platform::SIZE_MINIMIZED, 0);
        if (answer_while_minimized) answer_preload(preload.id, file(1), pixels(32, 24, 200, 150));
        app.window_proc(platform::WM_SIZE, platform::SIZE_RESTORED, 48 << 16 | 64);
        if (!answer_while_minimized) answer_preload(preload.id, file(1), pixels(32, 24, 200, 150));

        EXPECT_EQ(app.current_path, file(1));
        EXPECT_EQ(app.current_index, 1);
        EXPECT_EQ(app.pending_index, -1);
        EXPECT_TRUE(logged(fmt::format("nav: next idx=1 id={} ", app.shown_request_id)));
        // Preloading goes on from the picture stepped to.
        EXPECT_EQ(start_preload().path, file(2));
    }
}

TEST_F(PipelineTest, TakenOverPreloadOfAFileReplacedSinceItStartedIsDecodedAgain) {
    // A decoded picture or a failure of the old version: neither stands for the new one.
    for (const bool old_version_decoded : {true, false}) {
        SCOPED_TRACE(old_version_decoded ? "old version decoded" : "old version failed");
        app.image_cache = std::make_unique<BitmapCache>(0x10000000);
        app.current_index = -1;
        show_start();
        folder.write("1.png", "old");
        const platform::FileIdentity old_identity = platform::file_identity(file(1));
        const PreloadRequest preload = start_preload();
        ASSERT_EQ(preload.path, file(1));
        folder.write("1.png", "new version");  // rewritten while the preload decodes
        ASSERT_NE(platform::file_identity(file(1)), old_identity);

        app.step(+1);
        answer_preload(preload.id, file(1),
                       old_version_decoded ? pixels(32, 24, 200, 150) : nullptr, false,
                       old_identity);
        EXPECT_EQ(app.current_path, file(0)) << "the old version was shown";
        EXPECT_EQ(app.pending_index, 1);
        const std::uint64_t id = take_current_request();
        ASSERT_NE(id, 0u);
        answer(id, file(1), pixels(16, 24, 100, 150));
        EXPECT_EQ(app.current_path, file(1));
        EXPECT_EQ(app.current_image->width, 100u);
        EXPECT_TRUE(logged(fmt::format("nav: next idx=1 id={} ", id)));
    }
}

TEST_F(PipelineTest, TakenOverPreloadArrivingAfterTheUserMovedOn) {
    // Further on: the preload shows as an interim picture while the newest file decodes.
    {
        show_start();
        const PreloadRequest preload = start_preload();
        app.step(+1);
        app.step(+1);
        const std::uint64_t newest = take_current_request();
        ASSERT_NE(newest, 0u);
        answer_preload(preload.id, file(1), pixels(32, 24, 200, 150));
        EXPECT_EQ(app.current_path, file(1));
        EXPECT_EQ(app.pending_index, 2);
        answer(newest, file(2), pixels(32, 24, 200, 150));
        EXPECT_EQ(app.current_path, file(2));
        EXPECT_EQ(app.pending_index, -1);
    }
    // On to a cached picture whose other neighbours are cached too: the preload lands in the
    // cache and the chain ends.
    {
        app.image_cache = std::make_unique<BitmapCache>(0x10000000);
        app.current_index = 4;
        app.nav_direction = +1;
        app.pending_index = -1;
        for (const int cached : {4, 6, 7, 8}) cache_image(file(cached));
        app.request_preload();
        const PreloadRequest preload = start_preload();
        ASSERT_EQ(preload.path, file(5));
        app.step(+1);
        app.step(+1);
        EXPECT_EQ(app.current_path, file(6));
        answer_preload(preload.id, file(5), pixels(32, 24, 200, 150));
        EXPECT_EQ(app.current_path, file(6));
        EXPECT_TRUE(app.image_cache->contains(file(5), {}));
        EXPECT_EQ(take_current_request(), 0u);
        EXPECT_FALSE(app.decode_service->preload_slot);
    }
}

// The listing may arrive while the start image is still being decoded: its neighbours wait for
// it, or for its failure, to be on screen.
TEST_F(PipelineTest, PreloadsWaitForTheStartImageOrItsFailure) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "start image fails" : "start image shown");
        app.request_decode(file(0), -1, false);
        app.request_preload();  // as the listing's arrival asks
        EXPECT_FALSE(app.decode_service->preload_slot);
        answer(take_current_request(), file(0), fails ? nullptr : pixels(32, 24, 200, 150),
               fails ? 0x88982F60 : 0);
        ASSERT_TRUE(app.decode_service->preload_slot);
        EXPECT_EQ(app.decode_service->preload_slot->path, file(1));
        app.decode_service->preload_slot.reset();
        app.preload_path.clear();
        app.has_image = app.has_error = false;  // a fresh start for the second round
    }
}

TEST_F(PipelineTest, StepOntoAFileWhosePreloadHasNotStartedDecodesItAsTheCurrentImage) {
    show_start();
    ASSERT_EQ(app.decode_service->preload_slot->path, file(1));
    app.step(+1);
    EXPECT_FALSE(app.decode_service->preload_slot) << "the file would be decoded twice";
    const std::uint64_t id = take_current_request();
    ASSERT_NE(id, 0u);
    answer(id, file(1), pixels(32, 24, 200, 150));
    EXPECT_EQ(app.current_path, file(1));
    EXPECT_EQ(start_preload().path, file(2));
}

}  // namespace
