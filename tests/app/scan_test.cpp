#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "folder/folder_scanner.h"
#include "folder/folder_watcher.h"
#include "folder/supported_formats.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "support/temp_folder.h"

namespace {

// An App whose scanner has finished with `count` files, the start file at `start_index`.
// The decode service is never started, so requests stay in their slots.
struct ScannedApp {
    TempFolder folder;
    App app;

    ScannedApp(std::int32_t count, std::int32_t start_index) {
        app.log_path = folder.file("timing.log");
        app.image_cache = std::make_unique<BitmapCache>(0x10000000);
        app.decode_service = std::make_unique<DecodeService>();
        app.folder_scanner = std::make_unique<FolderScanner>();
        auto result = std::make_shared<Navigation::Result>();
        for (std::int32_t i = 0; i < count; ++i) result->files.push_back(path(i));
        result->index = start_index;
        result->scan_us = 2345;
        app.folder_scanner->result = result;
    }

    static std::string path(std::int32_t index) { return fmt::format("/pics/{}.jpg", index); }
    std::string log() const { return read_whole_file(app.log_path); }
};

TEST(ScanDone, AppliesStepsPressedBeforeTheListing) {
    struct Case {
        std::int32_t count;
        std::int32_t start_index;
        std::int32_t pending_index;
        std::int32_t steps;
        std::int32_t target;  // -1: nothing requested
        std::int32_t direction;
    };
    const Case cases[] = {
        {10, 4, -1, 3, 7, +1},
        {10, 8, -1, 3, -1, 0},   // 11 is past the end: dropped
        {10, -1, -1, 1, 0, +1},  // start file not listed
        {10, 4, -1, -2, 2, -1},
        {10, 4, 6, 1, 7, +1},    // from the entry last asked for
        {10, 4, -1, -5, -1, 0},
        {0, -1, -1, 1, -1, 0},   // empty listing
    };
    for (const Case& c : cases) {
        ScannedApp s(c.count, c.start_index);
        s.app.pending_step = c.steps;
        s.app.pending_index = c.pending_index;
        s.app.on_scan_done();

        SCOPED_TRACE(fmt::format("start {} of {}, steps {}", c.start_index, c.count, c.steps));
        EXPECT_EQ(s.app.pending_step, 0);
        EXPECT_EQ(s.app.current_index, c.start_index);
        EXPECT_TRUE(s.app.file_list_ready);
        const auto& slot = s.app.decode_service->current_slot;
        if (c.target < 0) {
            EXPECT_FALSE(slot.has_value());
        } else {
            ASSERT_TRUE(slot.has_value());
            EXPECT_EQ(slot->path, ScannedApp::path(c.target));
            EXPECT_EQ(s.app.pending_index, c.target);
        }
        EXPECT_EQ(s.app.nav_direction, c.direction);
        // Steps take the place of preloading.
        EXPECT_FALSE(s.app.decode_service->preload_slot.has_value());
    }
}

TEST(ScanDone, WithoutStepsStartsPreloadingAndLogs) {
    ScannedApp s(10, 4);
    s.app.has_image = true;  // the listing came after the start image
    s.app.on_scan_done();
    ASSERT_TRUE(s.app.decode_service->preload_slot.has_value());
    EXPECT_EQ(s.app.decode_service->preload_slot->path, ScannedApp::path(5));

    std::string formats = "formats: ";
    for (const std::string& extension : supported_extensions()) formats += extension + " ";
    std::string log = s.log();
    EXPECT_NE(log.find(formats + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("scan: count=10 index=4 ms=2.3\r\n"), std::string::npos) << log;
}

TEST(ScanDone, KeepsAnIndexTheImageAlreadyHas) {
    ScannedApp s(10, -1);
    s.app.current_index = 3;
    s.app.on_scan_done();
    EXPECT_EQ(s.app.current_index, 3);
    EXPECT_NE(s.log().find("scan: count=10 index=-1 "), std::string::npos);
}

// The watch starts before the listing: what it saw meanwhile is applied once the list is there,
// and a removed file's cached picture goes with it.
TEST(ScanDone, AppliesChangesSeenWhileTheFolderWasListed) {
    ScannedApp s(3, 1);
    s.app.thumb_cache = std::make_unique<BitmapCache>(0x100000);
    auto cached = std::make_shared<DecodedImage>();
    cached->path = ScannedApp::path(0);
    cached->bytes = 100;
    s.app.image_cache->insert(cached, false);
    s.app.folder_watcher = std::make_unique<FolderWatcher>();
    s.app.folder_watcher->changes = {{false, ScannedApp::path(0)},
                                     {true, ScannedApp::path(5)},
                                     {true, ScannedApp::path(2)}};  // listed already
    s.app.on_scan_done();

    EXPECT_EQ(s.app.file_list->files,
              (std::vector<std::string>{ScannedApp::path(1), ScannedApp::path(2), ScannedApp::path(5)}));
    EXPECT_EQ(s.app.current_index, 0);  // still on 1.jpg
    EXPECT_TRUE(s.app.folder_watcher->changes.empty());
    EXPECT_EQ(s.app.image_cache->entries.count(ScannedApp::path(0)), 0u);
    EXPECT_EQ(s.app.image_cache->bytes, 0u);
}

}  // namespace
