#include "folder/folder_scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/window.h"
#include "support/temp_folder.h"

namespace {

using Files = std::vector<std::string>;

constexpr platform::UINT WM_SCANNED = platform::WM_APP + 1;
int g_scanned_messages = 0;

platform::LRESULT record_scan(platform::WindowHandle window, platform::UINT message,
                              platform::WPARAM wparam, platform::LPARAM lparam) {
    if (message != WM_SCANNED) return platform::default_window_proc(window, message, wparam, lparam);
    ++g_scanned_messages;
    return 0;
}

// Runs a scan of the folder of `path` on the scanner's thread and waits for its message.
Navigation::Result scan_and_wait(const std::string& path) {
    EXPECT_TRUE(platform::register_window_class({"FolderScannerTest", record_scan, {}}));
    platform::WindowHandle window =
        platform::create_window("FolderScannerTest", "scan", 0, platform::Rect{0, 0, 10, 10});
    EXPECT_NE(window, nullptr);
    g_scanned_messages = 0;
    FolderScanner scanner;
    scanner.start(window, WM_SCANNED, path);
    // The thread posts before it ends; the message waits in the queue until pumped.
    if (scanner.thread.joinable()) scanner.thread.join();
    platform::headless::pump();
    EXPECT_EQ(g_scanned_messages, 1);
    EXPECT_FALSE(scanner.running.load());
    platform::destroy_window(window);
    return scanner.result ? *scanner.result : Navigation::Result{.files = {}, .index = -99};
}

TEST(FolderScanner, ListsSupportedFilesAndLinksToFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and '\\' separates there";
#endif
    TempFolder dir;
    dir.write("a.jpg", "x");
    dir.write("B.PNG", "x");
    dir.write("notes.txt", "x");
    dir.write(".c.gif", "x");
    dir.write("img10.jpg", "x");
    dir.write("img2.jpg", "x");
    dir.write("back\\slash.jpg", "x");
    std::filesystem::create_directory(dir.file("old.jpg"));
    std::filesystem::create_symlink(dir.file("a.jpg"), dir.file("link.webp"));
    std::filesystem::create_directory_symlink(dir.file("old.jpg"), dir.file("folder-link.jpg"));
    std::filesystem::create_symlink(dir.file("gone.jpg"), dir.file("dangling.jpg"));

    const Files expected = {dir.file(".c.gif"), dir.file("a.jpg"), dir.file("B.PNG"),
                            dir.file("back\\slash.jpg"), dir.file("img2.jpg"),
                            dir.file("img10.jpg"), dir.file("link.webp")};
    const auto before = std::chrono::steady_clock::now();
    Navigation::Result result = scan_and_wait(dir.file("a.jpg"));
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - before);
    EXPECT_EQ(result.files, expected);
    EXPECT_EQ(result.index, 1);
    // Measured, and within the time the test itself waited.
    EXPECT_GT(result.scan_us, 0);
    EXPECT_LE(result.scan_us, waited.count());
    // A backslash in a name does not split it: the scan is of the same folder.
    EXPECT_EQ(scan_and_wait(dir.file("back\\slash.jpg")).index, 3);
}

// A start file that is not a picture to the listing is listed all the same, in its place, so the
// arrows lead from it; other such files stay out.
TEST(FolderScanner, StartFileIsListedWhateverItHolds) {
    TempFolder dir;
    for (const char* name : {"a.jpg", "b.txt", "c.jpg", "d.txt", "noext"}) dir.write(name, "x");
    struct Case {
        const char* start;
        Files files;
        std::int32_t index;
    } cases[] = {
        {"b.txt", {dir.file("a.jpg"), dir.file("b.txt"), dir.file("c.jpg")}, 1},
        {"noext", {dir.file("a.jpg"), dir.file("c.jpg"), dir.file("noext")}, 2},
        {"a.jpg", {dir.file("a.jpg"), dir.file("c.jpg")}, 0},
    };
    for (const Case& c : cases) {
        Navigation::Result result = build_file_list(dir.path, dir.file(c.start));
        EXPECT_EQ(result.files, c.files) << c.start;
        EXPECT_EQ(result.index, c.index) << c.start;
    }
}

TEST(FolderScanner, UnlistableFolderStillAnswers) {
    std::string start;
    {
        TempFolder dir;
        start = dir.write("a.jpg", "x");
    }  // the folder is gone: chmod would not stop root
    Navigation::Result result = scan_and_wait(start);
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(result.index, -1);
}

TEST(FolderScanner, PathWithoutFolderStartsNothing) {
    FolderScanner scanner;
    scanner.start(nullptr, WM_SCANNED, "a.jpg");
    EXPECT_FALSE(scanner.running.load());
    EXPECT_FALSE(scanner.thread.joinable());
    EXPECT_EQ(scanner.result, nullptr);
}

TEST(FolderScanner, SecondStartWhileOneRunsStartsNothing) {
    TempFolder dir;
    FolderScanner scanner;
    scanner.running = true;  // as while an earlier scan is still listing
    scanner.start(nullptr, WM_SCANNED, dir.write("a.jpg", "x"));
    EXPECT_FALSE(scanner.thread.joinable());
    EXPECT_EQ(scanner.result, nullptr);
    scanner.running = false;
}

TEST(FolderScanner, StartFileFoundExactlyFirstThenIgnoringCase) {
    const Files files = {"/p/A.jpg", "/p/a.jpg", "/p/b.JPG"};
    struct Case {
        const char* start;
        std::int32_t index;
    };
    const Case cases[] = {
        {"/p/a.jpg", 1},  // an exact match wins over an earlier one in another case
        {"/p/A.jpg", 0},
        {"/p/B.jpg", 2},
        {"/P/A.JPG", 0},
        {"/p/c.jpg", -1},
        {"/p//a.jpg", -1},  // another form of the path is not the listing's
    };
    for (const Case& c : cases) EXPECT_EQ(find_start_index(files, c.start), c.index) << c.start;
}

// Case is ignored in every script, as the file system and the shell do; accents are not.
TEST(FolderScanner, StartFileFoundIgnoringCaseBeyondAscii) {
    const Files files = {"/p/\xC3\x96lbild.jpg", "/p/\xCE\xA3\xCE\x95\xCE\xA1.jpg",
                         "/p/\xFF.jpg", "/p/a.jpg"};
    struct Case {
        const char* start;
        std::int32_t index;
    };
    const Case cases[] = {
        {"/p/\xC3\xB6lbild.jpg", 0},         // ölbild.jpg for Ölbild.jpg
        {"/P/\xC3\xB6LBILD.JPG", 0},
        {"/p/\xCF\x83\xCE\xB5\xCF\x81.jpg", 1},  // Greek σερ for ΣΕΡ
        {"/p/olbild.jpg", -1},                 // an accent is not a case
        {"/p/\xC3\xA1.jpg", -1},              // á is not a
        {"/p/\xFE.jpg", -1},                  // bytes that are not UTF-8 match only exactly
        {"/p/\xFF.jpg", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(find_start_index(files, c.start), c.index) << c.start;
}

}  // namespace
