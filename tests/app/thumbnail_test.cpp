/*
 * Drives the App's thumbnail requests by hand on a windowed test App. listing() installs a fresh
 * cache, an unstarted ThumbService and a file list with a filmstrip window. request_thumbnail()
 * leaves at most one ThumbRequest in the service's slot, and answer() plays the worker's part by
 * turning that request into a ThumbResult and calling on_thumb_done. Because the service never
 * runs, each request waits in the slot until the test answers it, so the choice order, the
 * generation counter, the failed list and the cache budget can be checked one step at a time. Log
 * lines are read back from the App's log file.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/thumb_service.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "support/windowed_app.h"

namespace {

// Paths depend on the index alone, so one path both names a cache entry and maps back to its list
// index in requested().
std::string path(std::int32_t index) { return fmt::format("/pics/{}.jpg", index); }

// Four bytes per pixel filled with 0x80, and a byte count of stride times height: 68 x 51 gives
// 272 * 51 = 13872 bytes, the size the cache test budgets for.
std::shared_ptr<DecodedPixels> pixels(std::uint32_t width, std::uint32_t height) {
    auto p = std::make_shared<DecodedPixels>();
    p->width = width;
    p->height = height;
    p->stride = width * 4;
    p->data.assign(std::size_t{p->stride} * height, 0x80);
    p->bytes = std::uint64_t{p->stride} * height;
    return p;
}

// A shown App with a listing of `count` files, the strip visible over `slots` slots from
// `start`, and a thumbnail service that is never started: every request stays in its slot for
// the test to answer.
struct ThumbnailTest : WindowedAppTest {
    void listing(std::int32_t count, std::int32_t current, std::int32_t start, std::int32_t slots,
                 std::uint64_t budget = 0x1800000) {
        // Each call replaces the cache and the service, so earlier slots, results and cached
        // entries are gone; thumb_generation and failed_thumbs are not touched here, so cases
        // carry them over unless a test clears them.
        app->thumb_cache = std::make_unique<BitmapCache>(budget);
        app->thumb_service = std::make_unique<ThumbService>();
        // Both the list index and current_index are set to current, and file_list_ready is raised,
        // because request_thumbnail asks for nothing without a ready, non-empty list and a current
        // file.
        auto list = std::make_shared<Navigation::Result>();
        for (std::int32_t i = 0; i < count; ++i) list->files.push_back(path(i));
        list->index = current;
        app->file_list = list;
        app->file_list_ready = true;
        app->current_index = current;
        app->filmstrip.visible = true;
        app->filmstrip.start = start;
        app->filmstrip.slots = slots;
    }

    // The list index of the waiting request, or -1.
    std::int32_t requested() {
        const auto& slot = app->thumb_service->slot;
        if (!slot) return -1;
        const auto& files = app->file_list->files;
        // A slot path that is not in the list yields files.size(), not -1, since the distance from
        // begin() to end() is returned as it stands.
        return static_cast<std::int32_t>(std::find(files.begin(), files.end(), slot->path) -
                                         files.begin());
    }

    // Answers the waiting request (failed when `answer` is null) and runs the handler.
    ThumbRequest answer(std::shared_ptr<DecodedPixels> answer) {
        // The request is copied before the slot is reset, so its generation and path survive to
        // build the result and to be returned.
        ThumbRequest request = *app->thumb_service->slot;
        app->thumb_service->slot.reset();
        auto result = std::make_shared<ThumbResult>();
        result->generation = request.generation;
        result->path = request.path;
        result->failed = answer == nullptr;
        result->pixels = std::move(answer);
        // Results are keyed by generation because on_thumb_done looks them up by the number it is
        // given; an unknown number such as 99 finds nothing and logs nothing.
        app->thumb_service->results[request.generation] = result;
        // The handler may place the next request itself, so the slot can be full again when
        // answer() returns.
        app->on_thumb_done(request.generation);
        return request;
    }

    std::string log() const { return read_whole_file(app->log_path); }
};

// From the current file outward, the next side first at each distance, over the strip's slots
// and one more on each side.
TEST_F(ThumbnailTest, ChoosesTheMissingEntryNearestTheCurrentFromOneBeforeTheStripToOneAfterIt) {
    // Each case gives the listing, the strip window, the entries already cached or failed, and the
    // index expected in the slot, or -1 when nothing is requested.
    struct Case {
        std::int32_t count, current, start, slots;
        std::set<std::int32_t> cached, failed;
        std::int32_t expected;
    };
    // With start 10 and 7 slots the strip covers 10 to 16 and the search 9 to 17, in the order 13,
    // 14, 12, 15, 11, 16, 10, 17, 9; in the fourth case 13, 14 and 12 are cached and 15 failed, so
    // 11 wins. In the three-file cases the search is cut to 0 to 2.
    const Case cases[] = {
        {30, 13, 10, 7, {}, {}, 13},
        {30, 13, 10, 7, {13}, {}, 14},
        {30, 13, 10, 7, {13, 14}, {}, 12},
        {30, 13, 10, 7, {12, 13, 14}, {15}, 11},
        {30, 13, 10, 7, {10, 11, 12, 13, 14, 15, 16}, {}, 17},
        {30, 13, 10, 7, {10, 11, 12, 13, 14, 15, 16, 17}, {}, 9},
        {30, 13, 10, 7, {9, 10, 11, 12, 13, 14, 15, 16}, {17}, -1},  // 8 and 18 lie beyond
        {3, 0, -2, 5, {}, {}, 0},                                    // slots before the first file
        {3, 0, -2, 5, {0}, {}, 1},                                   // and after the last
        {3, 2, 0, 5, {1, 2}, {}, 0},
        {3, 0, -2, 5, {0, 1}, {2}, -1},
    };
    for (const Case& c : cases) {
        listing(c.count, c.current, c.start, c.slots);
        for (std::int32_t i : c.cached) {
            auto image = std::make_shared<DecodedImage>();
            image->path = path(i);
            app->thumb_cache->insert(image, false);
        }
        app->failed_thumbs.clear();
        for (std::int32_t i : c.failed) app->failed_thumbs.push_back(path(i));
        // The generation rises by one only when a request is actually placed; a case with nothing
        // left to ask for leaves it as it was.
        const std::uint64_t before = app->thumb_generation;
        app->request_thumbnail();
        EXPECT_EQ(requested(), c.expected)
            << c.current << " in " << c.start << "+" << c.slots << " of " << c.count;
        EXPECT_EQ(app->thumb_generation, before + (c.expected >= 0 ? 1 : 0));
    }
    // The log builds up across cases and listing() never resets the generation, so the first
    // case's request is the one logged with gen=1.
    EXPECT_NE(log().find("thumb: request gen=1 idx=13\r\n"), std::string::npos);
}

TEST_F(ThumbnailTest, TheBoxIsTheCellHeightAtTheWindowDpi) {
    listing(5, 0, 0, 5);
    // The box is 68 at 96 dpi, scaled in proportion: 68 * 144 / 96 = 102 and 68 * 120 / 96 = 85.
    const std::pair<unsigned, std::int32_t> cases[] = {{96, 68}, {144, 102}, {120, 85}};
    for (auto [dpi, size] : cases) {
        platform::headless::set_dpi(dpi);
        app->request_thumbnail();
        EXPECT_EQ(app->thumb_service->slot->size, size) << dpi;
    }
}

TEST_F(ThumbnailTest, ShowingTheStripAsksForThumbnails) {
    listing(10, 4, 0, 5);
    app->filmstrip.visible = false;
    // lParam packs y in the high word and x in the low word, so the move lands on the client's
    // bottom row, ten pixels from the left.
    app->window_proc(platform::WM_MOUSEMOVE, 0,
                     static_cast<platform::LPARAM>((app->renderer->height - 1) << 16 | 10));
    ASSERT_TRUE(app->filmstrip.visible);
    EXPECT_TRUE(app->thumb_service->slot.has_value());
}

TEST_F(ThumbnailTest, NothingIsRequestedWithoutAVisibleStripAndAListing) {
    const std::vector<std::pair<const char*, void (*)(App&)>> cases = {
        {"strip hidden", [](App& a) { a.filmstrip.visible = false; }},
        {"listing not arrived", [](App& a) { a.file_list_ready = false; }},
        {"no list", [](App& a) { a.file_list.reset(); }},
        {"no current image", [](App& a) { a.current_index = -1; }},
        {"empty folder", [](App& a) { a.file_list->files.clear(); }},
    };
    for (const auto& [name, change] : cases) {
        // Each case starts from a valid listing and breaks exactly one condition, so an empty slot
        // and a generation still at 0 pin the refusal on that condition.
        listing(10, 0, 0, 5);
        change(*app);
        app->request_thumbnail();
        EXPECT_FALSE(app->thumb_service->slot.has_value()) << name;
        EXPECT_EQ(app->thumb_generation, 0u) << name;
    }
}

TEST_F(ThumbnailTest, AnAnswerToAnOlderGenerationIsDroppedAndAskedForAgain) {
    listing(10, 0, 0, 5);
    app->request_thumbnail();
    ASSERT_EQ(requested(), 0);
    // The strip hides while the thumbnail decodes.
    app->thumb_generation += 1;
    app->filmstrip.visible = false;
    answer(pixels(68, 51));
    EXPECT_NE(log().find("thumb: stale gen=1 ignored\r\n"), std::string::npos);
    // A stale answer is neither cached nor kept in results, and with the strip hidden no new
    // request takes its place.
    EXPECT_FALSE(app->thumb_cache->contains(path(0), {}));
    EXPECT_TRUE(app->thumb_service->results.empty());
    EXPECT_EQ(requested(), -1);
    // Shown again, the strip asks for the same file anew.
    app->filmstrip.visible = true;
    app->request_thumbnail();
    EXPECT_EQ(requested(), 0);
    // The bump above used 2, so this fresh request takes 3.
    EXPECT_EQ(app->thumb_service->slot->generation, 3u);
    // A generation never stored is nothing to report.
    const std::string before = log();
    app->on_thumb_done(99);
    EXPECT_EQ(log(), before);
}

TEST_F(ThumbnailTest, FailedThumbnailsAreNotAskedForAgainUntilPushedOutOfTheList) {
    listing(10, 0, 0, 5);  // entries 0 to 5 are wanted
    app->request_thumbnail();
    std::vector<std::int32_t> chain;
    // Each failed answer makes on_thumb_done request the next entry straight away, so the loop
    // ends only once every wanted entry is in failed_thumbs.
    while (requested() >= 0) {
        chain.push_back(requested());
        answer(nullptr);
    }
    EXPECT_EQ(chain, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_NE(log().find("thumb: failed gen=1 /pics/0.jpg\r\n"), std::string::npos);
    app->request_thumbnail();
    EXPECT_EQ(requested(), -1);

    // 506 failures elsewhere fill the list; the next one pushes out the oldest, entry 0,
    // which is then wanted again.
    for (int i = 0; i < 506; ++i) app->failed_thumbs.push_back(fmt::format("/other/{}.jpg", i));
    // Six slots widen the search to 0 to 6, so entry 6 is the only one not yet failed.
    app->filmstrip.slots = 6;
    app->request_thumbnail();
    ASSERT_EQ(requested(), 6);
    answer(nullptr);
    EXPECT_EQ(app->failed_thumbs.size(), MAX_FAILED_THUMBS);
    EXPECT_EQ(app->failed_thumbs.front(), path(1));
    EXPECT_EQ(app->failed_thumbs.back(), path(6));
    // With entry 0 gone from the failed list, handling entry 6's failure asks for entry 0 again at
    // once.
    EXPECT_EQ(requested(), 0);
}

TEST_F(ThumbnailTest, AThumbnailWithoutABitmapIsLoggedButNotMarkedFailedNorRepeated) {
    listing(10, 0, 0, 5);
    // The replacement Renderer lets the thumbnail decode but turns its upload to a bitmap into a
    // failure.
    app->renderer = std::make_unique<Renderer>();  // no target: every upload fails
    app->request_thumbnail();
    answer(pixels(68, 51));
    EXPECT_NE(log().find("thumb: bitmap failed gen=1\r\n"), std::string::npos);
    EXPECT_TRUE(app->failed_thumbs.empty());
    EXPECT_FALSE(app->thumb_cache->contains(path(0), {}));
    // Asking again at once would decode the same file for nothing, again and again.
    EXPECT_EQ(requested(), -1);
}

TEST_F(ThumbnailTest, DoneThumbnailsFillTheCacheWithinItsBudget) {
    // Room for two thumbnails of 68 x 51 (13872 bytes each), not three.
    listing(10, 0, 0, 5, 30000);
    app->request_thumbnail();
    std::vector<std::string> done;
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(requested(), 0);
        done.push_back(answer(pixels(68, 51)).path);
    }
    const BitmapCache& cache = *app->thumb_cache;
    EXPECT_FALSE(cache.entries.contains(done[0]));
    EXPECT_TRUE(cache.entries.contains(done[1]));
    EXPECT_TRUE(cache.entries.contains(done[2]));
    EXPECT_EQ(cache.evictions, 1u);
    const std::shared_ptr<DecodedImage>& image = cache.entries.at(done[2]).image;
    EXPECT_EQ(image->width, 68u);  // the thumbnail's own size
    EXPECT_EQ(image->bytes, 13872u);
    EXPECT_TRUE(image->bitmap);
    EXPECT_TRUE(image->frame_bitmaps.empty());
    const std::string name = done[2].substr(done[2].rfind('/') + 1);
    // The 13872-byte estimate is logged rounded to 14KB, and the evicted entry's size is logged
    // the same way.
    EXPECT_NE(
        log().find(fmt::format("thumb: done gen=3 {} est=14KB cache=0.0MB evicts=1\r\n", name)),
        std::string::npos);
    EXPECT_NE(log().find("thumb: evict 14KB\r\n"), std::string::npos);
}

}  // namespace
