// Paths as the user gave them: made absolute the way the shell's own system call would resolve
// them, and cut to the file name at the platform's separators.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "platform/system.h"
#include "support/temp_folder.h"

namespace {

// Runs in `folder` for one test and goes back to where it was.
struct WorkingFolder {
    std::filesystem::path old = std::filesystem::current_path();
    explicit WorkingFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~WorkingFolder() { std::filesystem::current_path(old); }
};

// cwd/link leads to real/sub: "link/.." is real, not cwd.
TEST(Paths, AbsolutePathClimbsOutOfASymlinkedFolderAsTheSystemDoes) {
    TempFolder temp;
    std::filesystem::create_directories(temp.file("real/sub"));
    std::filesystem::create_directories(temp.file("cwd/plain"));
    std::filesystem::create_directory_symlink(temp.file("real/sub"), temp.file("cwd/link"));
    temp.write("real/pic.jpg", "x");
    WorkingFolder inside(temp.file("cwd"));
    const std::string cwd = std::filesystem::current_path().string();
    const std::string real = std::filesystem::canonical(temp.file("real")).string();
    struct Case {
        std::string given, expected;
    };
    const Case cases[] = {
        {"link/../pic.jpg", real + "/pic.jpg"},
        {"link/./../pic.jpg", real + "/pic.jpg"},
        {"plain/../a.jpg", cwd + "/a.jpg"},
        {"link/pic.jpg", cwd + "/link/pic.jpg"},  // no "..": the link's own path is kept
        {"./a//b.jpg", cwd + "/a/b.jpg"},
        {"/x/./y.jpg", "/x/y.jpg"},
        {"missing/../a.jpg",
         cwd + "/missing/../a.jpg"},  // nothing to resolve: the system fails too
    };
    for (const Case& c : cases) EXPECT_EQ(platform::absolute_path(c.given), c.expected) << c.given;
    EXPECT_EQ(platform::path_kind(platform::absolute_path("link/../pic.jpg")),
              platform::PathKind::file);
}

TEST(Paths, FileNameIsCutOnlyAtTheSeparatorsOfThePlatform) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/pictures/holiday/photo.jpg", "photo.jpg"},
        {"/pictures/left\\right.jpg", "left\\right.jpg"},  // a backslash is part of a Linux name
        {"photo.jpg", "photo.jpg"},
        {"/pictures/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
}

}  // namespace
