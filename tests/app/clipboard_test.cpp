// Ctrl+C on a headless App: what reaches the clipboard, the log line and the "Copied" notice.

#include "platform/headless/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/app.h"
#include "platform/headless/headless.h"
#include "support/image_fixtures.h"
#include "support/windowed_app.h"

namespace {

using platform::headless::clipboard;

struct ClipboardApp : WindowedAppTest {
    void SetUp() override {
        setenv("LANGUAGE", "en", 1);
        WindowedAppTest::SetUp();
        platform::headless::clear_clipboard();
    }

    void show(const std::string& path) {
        app->current_path = path;
        app->has_image = true;
    }

    void press_ctrl_c() {
        platform::headless::set_key_down(platform::VK_CONTROL, true);
        platform::headless::send(app->hwnd, platform::WM_KEYDOWN, 'C', 0);
        platform::headless::set_key_down(platform::VK_CONTROL, false);
    }

    std::vector<std::string> copy_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(read_whole_file(app->log_path));
        for (std::string line; std::getline(in, line);) {
            if (line.ends_with('\r')) line.pop_back();
            const std::size_t at = line.find("copy: ");
            if (at != std::string::npos) lines.push_back(line.substr(at));
        }
        return lines;
    }
};

// Pixels of stored DIB rows in order, as 0xAARRGGBB.
std::vector<std::uint32_t> dib_pixels(const std::vector<std::uint8_t>& dib) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 40; i + 4 <= dib.size(); i += 4)
        out.push_back(dib[i] | dib[i + 1] << 8 | dib[i + 2] << 16 |
                      static_cast<std::uint32_t>(dib[i + 3]) << 24);
    return out;
}

TEST_F(ClipboardApp, CtrlCPutsTheTurnedFullSizePixelsAndThePath) {
    // Left: opaque red; right: half-transparent blue (straight alpha, exact after premultiplying).
    const TestImage image{2, 1, {0, 0, 255, 255, 255, 0, 0, 128}};
    const std::string path = folder.write("two.png", png_file(image));
    constexpr std::uint32_t red = 0xFFFF0000, blue = 0x800000FF;
    struct Case {
        std::int32_t rotation;
        std::uint32_t width, height;
        std::vector<std::uint32_t> stored;  // bottom row first
    };
    const Case cases[] = {
        {0, 2, 1, {red, blue}},
        {1, 1, 2, {blue, red}},  // red on top after a clockwise turn
        {2, 2, 1, {blue, red}},
        {3, 1, 2, {red, blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        show(path);
        app->rotation = c.rotation;
        press_ctrl_c();
        ASSERT_TRUE(clipboard().has_value());
        const std::vector<std::uint8_t>& dib = clipboard()->dib;
        ASSERT_EQ(dib.size(), 40u + 8u);
        EXPECT_EQ(dib[4], c.width);
        EXPECT_EQ(dib[8], c.height);
        EXPECT_EQ(dib_pixels(dib), c.stored);
        EXPECT_EQ(clipboard()->path, path);
    }
    EXPECT_EQ(copy_lines(), std::vector<std::string>(4, "copy: ok image+file"));
}

TEST_F(ClipboardApp, CopyIsTheFullSizeWhateverTheDecodeBox) {
    const std::string path = folder.write("wide.png", png_file(solid_image(40, 20, {})));
    app->decode_box_w = 8;
    app->decode_box_h = 8;
    show(path);
    press_ctrl_c();
    ASSERT_TRUE(clipboard().has_value());
    const std::vector<std::uint8_t>& dib = clipboard()->dib;
    ASSERT_EQ(dib.size(), 40u + 40 * 20 * 4);
    EXPECT_EQ(dib[4], 40);
    EXPECT_EQ(dib[8], 20);
}

TEST_F(ClipboardApp, TheNoticeStays1200MsAfterTheLastCopy) {
    show(folder.write("one.png", png_file(solid_image(1, 1, Bgra{1, 2, 3, 255}))));
    press_ctrl_c();
    EXPECT_EQ(app->toast_text, "Copied");
    platform::headless::advance_ms(800);
    press_ctrl_c();
    platform::headless::advance_ms(800);
    EXPECT_EQ(app->toast_text, "Copied");
    EXPECT_TRUE(platform::headless::timer_pending(app->hwnd, TIMER_TOAST));
    platform::headless::advance_ms(400);
    EXPECT_EQ(app->toast_text, "");
    EXPECT_FALSE(platform::headless::timer_pending(app->hwnd, TIMER_TOAST));
}

TEST_F(ClipboardApp, AnUndecodableFileIsCopiedAsAFileOnly) {
    const std::string path = folder.write("broken.png", "\x89PNG\r\n\x1a\n and then nothing");
    show(path);
    press_ctrl_c();
    ASSERT_TRUE(clipboard().has_value());
    EXPECT_TRUE(clipboard()->dib.empty());
    EXPECT_EQ(clipboard()->path, path);
    EXPECT_EQ(copy_lines(), std::vector<std::string>{"copy: ok file"});
    EXPECT_EQ(app->toast_text, "Copied");
}

TEST_F(ClipboardApp, NothingHappensWithoutAnImageOnScreen) {
    app->current_path = folder.write("one.png", png_file(solid_image(1, 1, Bgra{})));
    app->has_image = false;  // the failure text is shown
    press_ctrl_c();
    EXPECT_FALSE(clipboard().has_value());
    EXPECT_TRUE(copy_lines().empty());
    EXPECT_EQ(app->toast_text, "");
}

}  // namespace
