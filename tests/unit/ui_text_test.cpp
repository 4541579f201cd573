/*
 * Unit tests pin down the viewer's user-facing text: which failure hint a path's extension
 * selects, the full failure message in English and Chinese, the format of the failure log line,
 * and which language strings count as Chinese. They also check that the interface language is
 * fixed by the first pick in a process. That last check runs in death-test child processes, so
 * each case starts with no language chosen yet.
 */
#include "decode/ui_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(UiText, HintFollowsTheLastDotOfTheWholePath) {
    struct Case {
        const char* path;
        FailureHint expected;
    };
    // The extension is matched without regard to case, and only after the last dot of the final
    // path component. A dot inside a folder name, a longer extension such as "heics" and a bare
    // trailing dot all give no hint.
    const Case cases[] = {
        {"/pics/IMG_0001.HEIC", FailureHint::hevc},
        {"photo.heif", FailureHint::hevc},
        {"x.hif", FailureHint::hevc},
        {"/p/x.HiF", FailureHint::hevc},
        {"a.avif", FailureHint::av1},
        {"A.AVIF", FailureHint::av1},
        {"/p/.heic", FailureHint::hevc},  // the whole name is the extension
        {"a.jpg", FailureHint::none},
        {"a.heic.jpg", FailureHint::none},
        {"dir.heic/file.jpg", FailureHint::none},
        {"/home/me/my.photos/scan", FailureHint::none},  // the dot is in a folder name
        {"dir.heic/scan", FailureHint::none},
        {"noext", FailureHint::none},
        {"", FailureHint::none},
        {"a.heics", FailureHint::none},
        {"a.", FailureHint::none},
    };
    for (const Case& c : cases) {
        // Streaming the path into the failure message shows which case broke.
        EXPECT_EQ(failure_hint_for(c.path), c.expected) << c.path;
    }
}

TEST(UiText, FailureTextInBothLanguages) {
    struct Case {
        const char* path;
        bool chinese;
        std::string expected;
    };
    // A message is the generic line, a newline and the path. Only hinted formats then get a blank
    // line and a sentence naming the extension the format needs.
    const Case cases[] = {
        {"/p/a.jpg", false, "Cannot display this image.\n/p/a.jpg"},
        {"/p/a.jpg", true, "无法显示这张图片。\n/p/a.jpg"},
        {"/p/a.HEIC", false,
         "Cannot display this image.\n/p/a.HEIC\n\nHEIC photos need the \"HEVC Video "
         "Extensions\" from the Microsoft Store."},
        {"/p/a.HEIC", true,
         "无法显示这张图片。\n/p/a.HEIC\n\n这台电脑需要微软商店的\xE2\x80\x9CHEVC "
         "视频扩展\xE2\x80\x9D才能显示 HEIC 照片。"},
        {"b.avif", false,
         "Cannot display this image.\nb.avif\n\nAVIF images need the \"AV1 Video Extension\" "
         "from the Microsoft Store."},
        {"b.avif", true,
         "无法显示这张图片。\nb.avif\n\n这台电脑需要微软商店的\xE2\x80\x9C"
         "AV1 视频扩展\xE2\x80\x9D才能显示 AVIF 图片。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_text(c.path, c.chinese), c.expected) << c.path << " " << c.chinese;
    }
}

TEST(UiText, FailureLogLine) {
    // The hr value is printed as eight zero-padded uppercase hex digits, and the third argument is
    // divided by 1000 with one decimal shown. So 12345 gives 12.3, 0 gives 0.0 and 2050 is
    // expected as 2.0.
    EXPECT_EQ(failure_log_line("/p/a.png", static_cast<std::int32_t>(0x80004005u), 12345),
              "error: /p/a.png hr=0x80004005 decode_ms=12.3");
    EXPECT_EQ(failure_log_line("/p/a.png", 0, 0), "error: /p/a.png hr=0x00000000 decode_ms=0.0");
    EXPECT_EQ(failure_log_line("x", static_cast<std::int32_t>(0x88982F50u), 2050),
              "error: x hr=0x88982F50 decode_ms=2.0");
}

TEST(UiText, ChineseForEveryChineseLanguageOnly) {
    // Any value starting with "zh" counts as Chinese, whatever region or encoding follows it.
    EXPECT_TRUE(language_is_chinese("zh"));
    EXPECT_TRUE(language_is_chinese("zh_CN.UTF-8"));
    EXPECT_TRUE(language_is_chinese("zh_TW"));
    EXPECT_TRUE(language_is_chinese("zh_HK.UTF-8"));
    EXPECT_FALSE(language_is_chinese("en_US.UTF-8"));
    EXPECT_FALSE(language_is_chinese("ja_JP"));
    // "C" and the empty string are not Chinese, so they fall back to English.
    EXPECT_FALSE(language_is_chinese("C"));
    EXPECT_FALSE(language_is_chinese(""));
}

// In a fresh process: the language seen at the first call holds for the whole run.
[[noreturn]] void pick_twice_and_exit(const char* first_language, const char* later_language) {
    // The first pick reads LANGUAGE as set here.
    setenv("LANGUAGE", first_language, 1);
    const std::string first = pick_ui_text("已复制", "Copied");
    // Changing LANGUAGE after the first pick must not change the result.
    setenv("LANGUAGE", later_language, 1);
    const std::string later = pick_ui_text("已复制", "Copied");
    // Exit code 3 means the second pick differed, so the choice was not kept for the run.
    if (first != later) std::exit(3);
    // Exit code 1 means Chinese was kept, 2 means English, and 4 means neither string came back.
    std::exit(first == "已复制" ? 1 : first == "Copied" ? 2 : 4);
}

TEST(UiText, PickedOncePerProcess) {
    // The threadsafe style re-executes the test binary for each death test, so no earlier pick in
    // the parent leaks into the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pick_twice_and_exit("zh_CN", "en_US"), testing::ExitedWithCode(1), "");
    // For a colon-separated list, the first entry decides.
    EXPECT_EXIT(pick_twice_and_exit("zh_TW:en", "en_US"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(pick_twice_and_exit("en_US", "zh_CN"), testing::ExitedWithCode(2), "");
    EXPECT_EXIT(pick_twice_and_exit("de_DE", "zh_CN"), testing::ExitedWithCode(2), "");
}

}  // namespace
