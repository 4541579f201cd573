/*
 * These tests cover the window's normal rectangle: the default placed within a work area, the
 * 16-byte record that is encoded, parsed and checked against the virtual screen, and, on Linux,
 * the settings file. That file lives under XDG_CONFIG_HOME and is written through a temporary file
 * and a rename. record() builds the bytes by hand, so parsing is checked against an encoding made
 * outside the code under test.
 */
#include "app/normal_rect.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#endif

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>

#include "support/temp_folder.h"

namespace {

using platform::Rect;

// Compares all four edges.
bool same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Sixteen bytes as the file holds them, built without the code under test.
std::string record(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    // Each value is written least significant byte first, so -2 becomes FE FF FF FF and 800
    // becomes 20 03 00 00.
    std::string out;
    for (std::int32_t v : {left, top, width, height})
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return out;
}

// The default width is 72% of the work area and the height 78%, both centred. For 1920 by 1040:
// 1382.4 gives 1382, and (1920 - 1382) / 2 = 269; 811.2 gives 811, and (1040 - 811) / 2 = 114.
TEST(NormalRect, DefaultIsCentred72By78PercentInSinglePrecision) {
    struct Case {
        Rect work;
        Rect expected;
    } cases[] = {
        {{0, 0, 1920, 1040}, {269, 114, 269 + 1382, 114 + 811}},
        // 150 * 0.78 is 117 in double precision but 116 in single precision.
        {{0, 0, 1000, 150}, {140, 17, 140 + 720, 17 + 116}},
        // A monitor left of and above the primary one; (1280 - 921) / 2 truncates.
        {{-1280, -200, 0, 824}, {-1101, -87, -1101 + 921, -87 + 798}},
    };
    for (const Case& c : cases) {
        Rect got = default_normal_rect(c.work);
        EXPECT_TRUE(same(got, c.expected))
            << "work " << c.work.left << "," << c.work.top << " got " << got.left << "," << got.top
            << "," << got.right << "," << got.bottom;
    }
}

// A record is accepted only if it is exactly 16 bytes long, at least 320 by 240, no larger than
// the virtual screen, free of overflow, and covers at least one screen pixel. For example, left
// 1920 touches the right edge of the screen without covering any pixel of it.
TEST(NormalRect, ValidationAcceptsOnlyWholeLargeEnoughOnScreenRecords) {
    // The virtual screen is 3840 by 1080, with x running from -1920 to 1920.
    const Rect screen{-1920, 0, 1920, 1080};  // two monitors side by side
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"smallest accepted", record(100, 100, 320, 240), true},
        {"on the left monitor", record(-1800, 50, 800, 600), true},
        {"one pixel on screen", record(1919, 1079, 400, 300), true},
        {"319 wide", record(100, 100, 319, 600), false},
        {"239 high", record(100, 100, 800, 239), false},
        {"negative width", record(100, 100, -800, 600), false},
        {"right of every screen", record(1920, 100, 800, 600), false},
        {"below every screen", record(100, 1080, 800, 600), false},
        {"left of every screen", record(-2720, 100, 800, 600), false},
        {"above every screen", record(100, -600, 800, 600), false},
        {"as large as the virtual screen", record(-1920, 0, 3840, 1080), true},
        {"wider than the virtual screen", record(-1920, 0, 3841, 600), false},
        {"taller than the virtual screen", record(0, 0, 800, 1081), false},
        {"30000 x 30000 over the screen", record(0, 0, 30000, 30000), false},
        {"edge past 32 bits", record(2147483000, 0, 2147483000, 600), false},
        {"15 bytes", record(100, 100, 800, 600).substr(0, 15), false},
        {"17 bytes", record(100, 100, 800, 600) + '\0', false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_normal_rect(c.bytes, screen).has_value(), c.valid) << c.what;
}

// The Rect is given by its edges but stored as left, top, width, height: 798 - (-2) = 800 (0x320)
// and 601 - 1 = 600 (0x258).
TEST(NormalRect, RecordIsLeftTopWidthHeightLittleEndian) {
    std::string bytes = encode_normal_rect({-2, 1, 798, 601});
    const unsigned char expected[16] = {0xFE, 0xFF, 0xFF, 0xFF, 1,    0,    0, 0,
                                        0x20, 0x03, 0,    0,    0x58, 0x02, 0, 0};
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), 16));
}

// The settings file of Linux; Windows keeps the record in the registry (tests/windows).
#ifndef _WIN32
std::vector<std::string> names_in(const std::string& folder) {
    // Gives names only, in directory order, so callers compare one-name lists or sort first.
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(NormalRect, StoredInConfigFolderAndReadBack) {
    TempFolder temp;
    setenv("XDG_CONFIG_HOME", temp.path.c_str(), 1);
    std::string path = normal_rect_path();
    // The path is XDG_CONFIG_HOME joined with tavrel/NormalRect.
    EXPECT_EQ(path, temp.path + "/tavrel/NormalRect");

    const Rect rect{-300, 40, 500, 700};
    ASSERT_TRUE(store_normal_rect(path, rect));  // creates the tavrel folder
    auto loaded = load_normal_rect(path, {-1920, 0, 1920, 1080});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(same(*loaded, rect));
    // Only the record remains, so no temporary file is left behind.
    EXPECT_EQ(names_in(temp.path + "/tavrel"), std::vector<std::string>{"NormalRect"});

    // A readable file with extra bytes is rejected just as a missing file is.
    temp.write("tavrel/NormalRect", record(0, 0, 800, 600) + "trailing");
    EXPECT_FALSE(load_normal_rect(path, {0, 0, 1920, 1080})) << "a longer file is the wrong size";
    EXPECT_FALSE(load_normal_rect(temp.file("missing"), {0, 0, 1920, 1080}));
}

// A kill between the temporary file and the rename leaves "NormalRect.XXXXXX" behind.
TEST(NormalRect, StaleTemporaryFilesGoAtTheNextWrite) {
    TempFolder temp;
    const std::string path = temp.file("NormalRect");
    // Writes a file, then sets both its access and modification times seconds_ago into the past.
    auto aged = [&](const char* name, int seconds_ago) {
        const std::string file = temp.write(name, "half");
        const timeval times[2] = {{time(nullptr) - seconds_ago, 0},
                                  {time(nullptr) - seconds_ago, 0}};
        utimes(file.c_str(), times);
    };
    aged("NormalRect.a1B2c3", 3600);
    aged("NormalRect.Zz9yY8", 120);
    aged("NormalRect.q7W3e5", 0);  // another run writing right now
    aged("NormalRect.old", 3600);  // not a temporary name
    aged("Other.a1B2c3", 3600);    // another file's
    // Of the temporary names, the ones aged 3600 and 120 seconds go, while the fresh one stays.
    ASSERT_TRUE(store_normal_rect(path, {0, 0, 1024, 768}));
    std::vector<std::string> names = names_in(temp.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NormalRect", "NormalRect.old", "NormalRect.q7W3e5",
                                               "Other.a1B2c3"}));
}

TEST(NormalRect, FailedWriteKeepsOldContentsAndLeavesNoTemporaryFile) {
    TempFolder temp;
    std::string path = temp.file("NormalRect");
    const std::string old_bytes = record(10, 20, 800, 600);
    temp.write("NormalRect", old_bytes);

    // A file-size limit below one record makes the write fail halfway, even for root.
    signal(SIGXFSZ, SIG_IGN);
    // The limits are saved so they can be restored right after the store; otherwise the tiny limit
    // would reach every later write. SIGXFSZ is ignored above so that going over the limit fails
    // the write instead of killing the process.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // Eight bytes is half of a record.
    tiny.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &tiny);
    bool stored = store_normal_rect(path, {0, 0, 1024, 768});
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(stored);
    EXPECT_EQ(read_whole_file(path), old_bytes);
    // The failed temporary file is removed as well.
    EXPECT_EQ(names_in(temp.path), std::vector<std::string>{"NormalRect"});
}
#endif

}  // namespace
