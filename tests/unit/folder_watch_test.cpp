#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// "+name" for a name that appeared, "-name" for one that went; collected until `count`.
std::vector<std::string> changes_seen(platform::FolderWatch& watch, std::size_t count) {
    std::vector<std::string> seen;
    std::vector<platform::FolderChange> changes;
    while (seen.size() < count && platform::wait_for_folder_changes(watch, changes))
        for (const platform::FolderChange& change : changes)
            seen.push_back((change.added ? "+" : "-") + change.name);
    return seen;
}

TEST(FolderWatch, ReportsNamesThatAppearAndGoInOrder) {
    TempFolder dir;
    dir.write("old.png", "x");
    platform::FolderWatchPtr watch = platform::open_folder_watch(dir.path);
    ASSERT_TRUE(watch);
    std::filesystem::create_directory(dir.file("sub.png"));  // folders are left out
    dir.write("new.png", "x");
    std::filesystem::rename(dir.file("new.png"), dir.file("renamed.png"));
    std::filesystem::remove(dir.file("old.png"));
    EXPECT_EQ(changes_seen(*watch, 4),
              (std::vector<std::string>{"+new.png", "-new.png", "+renamed.png", "-old.png"}));
}

TEST(FolderWatch, StopWakesTheWaitingThread) {
    TempFolder dir;
    platform::FolderWatchPtr watch = platform::open_folder_watch(dir.path);
    ASSERT_TRUE(watch);
    auto waited = std::async(std::launch::async, [&] {
        std::vector<platform::FolderChange> changes;
        return platform::wait_for_folder_changes(*watch, changes);
    });
    EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
    platform::stop_folder_watch(*watch);
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
}

TEST(FolderWatch, AFolderThatIsNotThereIsNotWatched) {
    TempFolder dir;
    EXPECT_FALSE(platform::open_folder_watch(dir.file("missing")));
    dir.write("file.png", "x");
    EXPECT_FALSE(platform::open_folder_watch(dir.file("file.png")));
}

}  // namespace
