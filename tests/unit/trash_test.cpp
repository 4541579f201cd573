// The freedesktop.org trash as the viewer fills it: a private XDG_DATA_HOME per test.

#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// files holds the originals, and data becomes XDG_DATA_HOME, so the home trash is data/Trash.
struct Trash : ::testing::Test {
    TempFolder files;
    TempFolder data;
    // Safe to compute here because data is declared before trash and is constructed first.
    std::string trash = data.file("Trash");
    void SetUp() override { setenv("XDG_DATA_HOME", data.path.c_str(), 1); }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }
};

TEST_F(Trash, TheSameNameTrashedAgainGetsANumberedPlace) {
    std::vector<platform::TrashedFile> trashed(3);
    // The second and third trashing of the same name get .2 and .3 before the extension. Each info
    // record is named after its trashed file plus .trashinfo.
    const char* expected[] = {"a.png", "a.2.png", "a.3.png"};
    for (std::size_t i = 0; i < trashed.size(); ++i) {
        files.write("a.png", std::to_string(i));
        std::string reason;
        ASSERT_TRUE(platform::move_to_trash(files.file("a.png"), trashed[i], reason)) << reason;
        EXPECT_EQ(trashed[i].trashed_path, trash + "/files/" + expected[i]);
        EXPECT_EQ(trashed[i].info_path, trash + "/info/" + expected[i] + ".trashinfo");
        EXPECT_EQ(read_whole_file(trashed[i].trashed_path), std::to_string(i));
        EXPECT_FALSE(fs::exists(files.file("a.png")));
    }
    // Back in reverse order; each time the name is free again.
    for (std::size_t i = trashed.size(); i-- > 0;) {
        std::string reason;
        ASSERT_EQ(platform::restore_from_trash(trashed[i], reason), platform::RestoreOutcome::restored);
        EXPECT_EQ(read_whole_file(files.file("a.png")), std::to_string(i));
        EXPECT_FALSE(fs::exists(trashed[i].info_path));
        // Frees the original name so the next restore is not refused as occupied; the last
        // restored copy stays.
        if (i > 0) fs::remove(files.file("a.png"));
    }
}

TEST_F(Trash, RestoringNeverReplacesAFileAtTheOriginalPath) {
    files.write("a.png", "old");
    platform::TrashedFile trashed;
    std::string reason;
    ASSERT_TRUE(platform::move_to_trash(files.file("a.png"), trashed, reason)) << reason;
    files.write("a.png", "new");
    // A file at the original path blocks the restore: it stays, and so do the trashed copy and its
    // record.
    EXPECT_EQ(platform::restore_from_trash(trashed, reason), platform::RestoreOutcome::occupied);
    EXPECT_EQ(read_whole_file(files.file("a.png")), "new");
    EXPECT_EQ(read_whole_file(trashed.trashed_path), "old");
    EXPECT_TRUE(fs::exists(trashed.info_path));
}

TEST_F(Trash, WhatCannotBeTrashedStaysWhereItIs) {
    platform::TrashedFile trashed;
    std::string reason;
    EXPECT_FALSE(platform::move_to_trash(files.file("missing.png"), trashed, reason));
    EXPECT_FALSE(reason.empty());

    // A home trash whose place is taken: nothing moves, no record is left.
    files.write("a.png", "kept");
    // A plain file named Trash stops the home trash from being created.
    data.write("Trash", "a file, not a folder");
    reason.clear();
    EXPECT_FALSE(platform::move_to_trash(files.file("a.png"), trashed, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(read_whole_file(files.file("a.png")), "kept");
}

// A file on another file system goes to the trash at that file system's top, recorded from
// there: it is never copied across.
TEST_F(Trash, AFileOnAnotherFileSystemUsesTheTrashAtItsTop) {
    struct stat shm, home;
    // Skips unless /dev/shm lies on a different device from the private data folder.
    if (stat("/dev/shm", &shm) != 0 || stat(data.path.c_str(), &home) != 0 ||
        shm.st_dev == home.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    struct stat top_parent;
    // /dev being on another device shows that /dev/shm is the top of its own file system.
    if (stat("/dev", &top_parent) != 0 || top_parent.st_dev == shm.st_dev)
        GTEST_SKIP() << "/dev/shm is not the top of its file system";
    // The per-user trash at that top, named with the numeric user id.
    const std::string own_trash = "/dev/shm/.Trash-" + std::to_string(getuid());
    // Remembered so the cleanup removes the trash folder only if this test created it.
    const bool trash_was_there = fs::exists(own_trash);
    const std::string name = "tavrel-trash-test-" + std::to_string(getpid()) + ".png";
    const std::string path = "/dev/shm/" + name;
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(file);
        std::fputs("bytes", file);
        std::fclose(file);
    }
    platform::TrashedFile trashed;
    std::string reason;
    // All results are gathered before cleanup, so the file and folder are removed even if a later
    // assertion ends the test early.
    const bool moved = platform::move_to_trash(path, trashed, reason);
    std::string info;
    if (moved) info = read_whole_file(trashed.info_path);
    std::string restore_reason;
    const bool restored =
        moved && platform::restore_from_trash(trashed, restore_reason) == platform::RestoreOutcome::restored;
    fs::remove(path);
    if (!trash_was_there) fs::remove_all(own_trash);

    ASSERT_TRUE(moved) << reason;
    EXPECT_EQ(trashed.trashed_path, own_trash + "/files/" + name);
    // The recorded path is relative to the file system's top, so it is just the file name.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + name + "\n")) << info;
    EXPECT_TRUE(restored) << restore_reason;
}

}  // namespace
