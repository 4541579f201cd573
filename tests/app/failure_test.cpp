// App::show_failure on the headless window: what it clears, stops, logs, paints and asks for.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "support/windowed_app.h"

namespace headless = platform::headless;

namespace {

// The interface language is chosen once per process: Chinese here, so that a text made in the
// wrong language shows. Windows asks GetUserDefaultUILanguage instead: the Windows suite runs
// this program under a Chinese locale.
[[maybe_unused]] const bool chinese_ui = [] {
    setenv("LANGUAGE", "zh_CN", 1);
    return true;
}();

// The decode service is never started: it keeps the requests the failure makes.
struct FailureTest : WindowedAppTest {
    void SetUp() override {
        WindowedAppTest::SetUp();
        app->decode_service = std::make_unique<DecodeService>();
        app->image_cache = std::make_unique<BitmapCache>(0x10000000);
    }
};

TEST_F(FailureTest, ReplacesAPlayingAnimationWithTheText) {
    auto image = std::make_shared<DecodedImage>();
    image->frame_bitmaps.resize(2);
    image->delays_ms = {100, 100};
    app->current_image = image;
    app->detail_image = std::make_shared<DecodedImage>();
    app->detail_request_id = 9;
    app->has_image = true;
    app->start_animation();
    ASSERT_TRUE(headless::timer_pending(app->hwnd, TIMER_ANIMATION));

    auto list = std::make_shared<Navigation::Result>();
    list->files = {"/pics/a.jpg", "/pics/b.HEIC", "/pics/c.jpg"};
    app->file_list = list;
    app->file_list_ready = true;
    app->current_index = 1;
    app->nav_direction = 1;
    const int painted = headless::last_frame(app->hwnd).count;

    app->show_failure("/pics/b.HEIC", static_cast<std::int32_t>(0x80004005u), 2345);

    EXPECT_FALSE(app->has_image);
    EXPECT_TRUE(app->has_error);
    EXPECT_EQ(app->error_text,
              "无法显示这张图片。\n/pics/b.HEIC\n\n"
              "这台电脑需要微软商店的\u201cHEVC 视频扩展\u201d才能显示 HEIC 照片。");
    EXPECT_EQ(app->current_path, "/pics/b.HEIC");
    EXPECT_EQ(app->current_image, nullptr);
    EXPECT_EQ(app->detail_image, nullptr);
    EXPECT_EQ(app->detail_request_id, 0u);
    EXPECT_FALSE(app->anim_timer_running);
    EXPECT_FALSE(headless::timer_pending(app->hwnd, TIMER_ANIMATION));
    EXPECT_NE(read_whole_file(app->log_path)
                  .find("] error: /pics/b.HEIC hr=0x80004005 decode_ms=2.3\r\n"),
              std::string::npos);
    EXPECT_GT(headless::last_frame(app->hwnd).count, painted);
    // The neighbours are still preloaded: the next one in the direction of travel.
    ASSERT_TRUE(app->decode_service->preload_slot.has_value());
    EXPECT_EQ(app->decode_service->preload_slot->path, "/pics/c.jpg");
}

TEST_F(FailureTest, WithoutAnImageOrStatus) {
    app->show_failure("/pics/scan", 0, 0);
    EXPECT_TRUE(app->has_error);
    EXPECT_EQ(app->error_text, "无法显示这张图片。\n/pics/scan");
    EXPECT_NE(
        read_whole_file(app->log_path).find("] error: /pics/scan hr=0x00000000 decode_ms=0.0\r\n"),
        std::string::npos);
}

}  // namespace
