/*
 * Tests the in-place edits of a listed folder: insert_listed_path places a path in natural order
 * by a name collator, falling back to byte order, and remove_listed_path deletes only an exact
 * match. Both keep Navigation::Result's index pointing at the same start file, shifting it when
 * the list moves under it and using -1 when there is none. A path already listed, or not listed,
 * is reported as no edit and leaves the list alone.
 */
#include "folder/file_list_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/collation.h"

namespace {

using Files = std::vector<std::string>;

// Builds a listing of the given files with the start file at index, -1 meaning none.
Navigation::Result listed(Files files, std::int32_t index) {
    return Navigation::Result{.files = std::move(files), .index = index};
}

TEST(FileListEdit, InsertsInNaturalOrderAndTheStartFileFollows) {
    // The test stops here if the machine cannot open this locale's collator.
    platform::NameCollatorPtr collator = platform::open_name_collator("en_US.UTF-8");
    ASSERT_TRUE(collator);
    const Files base = {"/p/img1.png", "/p/img2.png", "/p/img10.png"};
    struct Case {
        const char* path;
        Files files;
        std::int32_t index;  // of /p/img2.png
    } cases[] = {
        {"/p/img0.png", {"/p/img0.png", "/p/img1.png", "/p/img2.png", "/p/img10.png"}, 2},
        {"/p/IMG3.png", {"/p/img1.png", "/p/img2.png", "/p/IMG3.png", "/p/img10.png"}, 1},
        {"/p/img11.png", {"/p/img1.png", "/p/img2.png", "/p/img10.png", "/p/img11.png"}, 1},
        // Equal to the collator: the bytes decide, as a sort does.
        {"/p/IMG2.png", {"/p/img1.png", "/p/IMG2.png", "/p/img2.png", "/p/img10.png"}, 2},
    };
    for (const Case& c : cases) {
        // Each case starts from the same three files with the start file /p/img2.png at index 1;
        // inserting before it moves it to 2.
        Navigation::Result list = listed(base, 1);
        EXPECT_TRUE(insert_listed_path(list, c.path, collator.get())) << c.path;
        EXPECT_EQ(list.files, c.files) << c.path;
        EXPECT_EQ(list.index, c.index) << c.path;
        // The same file again is no edit.
        EXPECT_FALSE(insert_listed_path(list, c.path, collator.get())) << c.path;
        EXPECT_EQ(list.files, c.files) << c.path;
    }
}

// Byte order puts every upper-case name before any lower-case one, so B and C come before a and b;
// an index of -1 stays -1.
TEST(FileListEdit, WithoutACollatorTheBytesDecide) {
    Navigation::Result list = listed({"/p/B.png", "/p/a.png"}, -1);
    EXPECT_TRUE(insert_listed_path(list, "/p/C.png", nullptr));
    EXPECT_TRUE(insert_listed_path(list, "/p/b.png", nullptr));
    EXPECT_EQ(list.files, (Files{"/p/B.png", "/p/C.png", "/p/a.png", "/p/b.png"}));
    EXPECT_EQ(list.index, -1);
}

TEST(FileListEdit, IntoAnEmptyList) {
    Navigation::Result list = listed({}, -1);
    EXPECT_TRUE(insert_listed_path(list, "/p/a.png", nullptr));
    EXPECT_EQ(list.files, (Files{"/p/a.png"}));
}

// Removing a file before the start file moves its index down by one, removing the start file
// itself leaves -1, and removing one after it leaves the index as it was.
TEST(FileListEdit, RemovesOnlyTheExactPathAndTheStartFileFollows) {
    struct Case {
        const char* path;
        bool removed;
        Files files;
        std::int32_t index;  // the start file was b.png at 1
    } cases[] = {
        {"/p/a.png", true, {"/p/b.png", "/p/c.png"}, 0},
        {"/p/b.png", true, {"/p/a.png", "/p/c.png"}, -1},
        {"/p/c.png", true, {"/p/a.png", "/p/b.png"}, 1},
        {"/p/B.png", false, {"/p/a.png", "/p/b.png", "/p/c.png"}, 1},
        {"/q/a.png", false, {"/p/a.png", "/p/b.png", "/p/c.png"}, 1},
    };
    // Matching is exact and case-sensitive, and the folder must match too, so /p/B.png and
    // /q/a.png remove nothing.
    for (const Case& c : cases) {
        Navigation::Result list = listed({"/p/a.png", "/p/b.png", "/p/c.png"}, 1);
        EXPECT_EQ(remove_listed_path(list, c.path), c.removed) << c.path;
        EXPECT_EQ(list.files, c.files) << c.path;
        EXPECT_EQ(list.index, c.index) << c.path;
    }
}

}  // namespace
