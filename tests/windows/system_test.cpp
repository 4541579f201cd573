// The Windows system seam: the registry setting behind NormalRect, and the timing log file
// with its byte-order mark and CR LF lines at a path with non-ASCII characters.

// The program's headers first: <windows.h> turns the window seam's constant names into macros.
#include "app/app.h"
#include "app/normal_rect.h"
#include "platform/system.h"
#include "platform/win32/wide.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Removes the test's registry value afterwards, so that runs do not see each other.
struct ScratchSetting {
    std::string name = "NormalRectTest";
    ~ScratchSetting() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Tavrel", L"NormalRectTest");
    }
};

TEST(WindowsSettings, NormalRectRoundTripsThroughTheRegistryWithItsRules) {
    EXPECT_EQ(normal_rect_path(), "NormalRect");
    ScratchSetting setting;
    const platform::Rect screen{0, 0, 1920, 1080};
    EXPECT_FALSE(load_normal_rect(setting.name, screen)) << "absent";

    const platform::Rect rect{-100, 50, 700, 650};
    ASSERT_TRUE(store_normal_rect(setting.name, rect));
    std::string raw;
    ASSERT_TRUE(platform::read_setting(setting.name, raw, 64));
    EXPECT_EQ(raw, encode_normal_rect(rect)) << "16 bytes: left, top, width, height";
    const auto loaded = load_normal_rect(setting.name, screen);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->left, -100);
    EXPECT_EQ(loaded->bottom, 650);

    // Too small, off every screen, or not 16 bytes: the default placement instead.
    ASSERT_TRUE(store_normal_rect(setting.name, {0, 0, 319, 600}));
    EXPECT_FALSE(load_normal_rect(setting.name, screen));
    ASSERT_TRUE(store_normal_rect(setting.name, {5000, 0, 5800, 600}));
    EXPECT_FALSE(load_normal_rect(setting.name, screen));
    ASSERT_TRUE(platform::write_setting(setting.name, encode_normal_rect(rect) + "x"));
    EXPECT_FALSE(load_normal_rect(setting.name, screen));

    // The value's type does not matter, only its 16 bytes; REG_SZ in particular is not
    // widened or terminated on the way.
    for (DWORD type : {REG_NONE, REG_SZ, REG_DWORD_BIG_ENDIAN}) {
        SCOPED_TRACE(type);
        const std::string bytes = encode_normal_rect(rect);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Tavrel", L"NormalRectTest", type,
                                  bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        const auto typed = load_normal_rect(setting.name, screen);
        ASSERT_TRUE(typed);
        EXPECT_EQ(typed->left, -100);
        EXPECT_EQ(typed->bottom, 650);
    }
}

TEST(WindowsTimingLog, BomAndCrLfAtANonAsciiPath) {
    TempFolder folder;
    const std::string path = folder.file("journal \xE6\x97\xA5\xE5\xBF\x97 \xC3\xA9.log");
    folder.write("journal \xE6\x97\xA5\xE5\xBF\x97 \xC3\xA9.log", "from an earlier run\r\n");
    // The variable in UTF-16, as Explorer or a shell would pass it.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TAVREL_TIMING", platform::win32::widen(path).c_str()));
    {
        App app;
        app.start_us = platform::now_us();
        app.init_timing_log();
        EXPECT_EQ(app.log_path, path);
        app.log("decode: request id=1 idx=-1");
        log_mark("run begin");
    }
    SetEnvironmentVariableW(L"TAVREL_TIMING", nullptr);
    const std::string text = read_whole_file(path);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find("ms] decode: request id=1 idx=-1\r\nMARK run begin\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("earlier"), std::string::npos) << "the old file is deleted at start";
}

}  // namespace
