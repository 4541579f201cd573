// Ctrl+C on a headless App: what reaches the clipboard, the log line and the "Copied" notice,
// with the copy worker running as in the viewer.

#include "platform/headless/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/app.h"
#include "platform/headless/headless.h"
#include "support/image_fixtures.h"
#include "support/windowed_app.h"
#include "view/copy_service.h"

namespace {

using platform::headless::clipboard;

// Each test gets an emptied clipboard and a running copy worker that posts WM_APP_COPY_DONE to the
// headless window, so clipboard() reflects only this test's copies.
struct ClipboardApp : WindowedAppTest {
    void SetUp() override {
        // Set before the base SetUp, so the notice compared below reads "Copied".
        setenv("LANGUAGE", "en", 1);
        WindowedAppTest::SetUp();
        platform::headless::clear_clipboard();
        app->copy_service = std::make_unique<CopyService>();
        app->copy_service->start(app->hwnd, WM_APP_COPY_DONE);
    }

    void show(const std::string& path) {
        // Only the path and the flag are set: the copy reads the file from disk, not a decoded
        // image.
        app->current_path = path;
        app->has_image = true;
    }

    void press_ctrl_c() {
        // Control is held down only around the send, while the window handles WM_KEYDOWN.
        platform::headless::set_key_down(platform::VK_CONTROL, true);
        platform::headless::send(app->hwnd, platform::WM_KEYDOWN, 'C', 0);
        platform::headless::set_key_down(platform::VK_CONTROL, false);
    }

    // Pumps the worker's answers until the copy has logged its line.
    void wait_for_copy() {
        const std::size_t before = copy_lines().size();
        // Stops at a new copy line, or when wait_posted(10000) reports nothing posted, so a lost
        // answer ends the wait instead of hanging.
        while (copy_lines().size() == before && platform::headless::wait_posted(10000))
            platform::headless::pump();
    }

    void copy() {
        press_ctrl_c();
        wait_for_copy();
    }

    std::vector<std::string> copy_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(read_whole_file(app->log_path));
        for (std::string line; std::getline(in, line);) {
            // Log lines end in CR LF, and getline keeps the CR. Dropping it lets lines compare
            // exactly.
            if (line.ends_with('\r')) line.pop_back();
            // Kept from "copy: " onward, so the prefix before it stays out of the comparison.
            const std::size_t at = line.find("copy: ");
            if (at != std::string::npos) lines.push_back(line.substr(at));
        }
        return lines;
    }
};

// Pixels of stored DIB rows in order, as 0xAARRGGBB.
std::vector<std::uint32_t> dib_pixels(const std::vector<std::uint8_t>& dib) {
    std::vector<std::uint32_t> out;
    // Skips the 40-byte header; each 4-byte BGRA group becomes one word with alpha on top.
    for (std::size_t i = 40; i + 4 <= dib.size(); i += 4)
        out.push_back(dib[i] | dib[i + 1] << 8 | dib[i + 2] << 16 |
                      static_cast<std::uint32_t>(dib[i + 3]) << 24);
    return out;
}

TEST_F(ClipboardApp, CtrlCPutsTheTurnedFullSizePixelsAndThePath) {
    // Left: opaque red; right: half-transparent blue (straight alpha, exact after premultiplying).
    const TestImage image{2, 1, {0, 0, 255, 255, 255, 0, 0, 128}};
    const std::string path = folder.write("two.png", png_file(image));
    // Blue at alpha 128 survives the round trip: 255 * 128 / 255 = 128 when premultiplied, and 128
    // * 255 / 128 = 255 when turned back.
    constexpr std::uint32_t red = 0xFFFF0000, blue = 0x800000FF;
    struct Case {
        std::int32_t rotation;
        std::uint32_t width, height;
        std::vector<std::uint32_t> stored;  // bottom row first
    };
    // Rotations 0 and 2 keep one row; 1 and 3 give one column, stored bottom row first. A
    // clockwise turn puts the left pixel, red, on top, so blue is stored first.
    const Case cases[] = {
        {0, 2, 1, {red, blue}},
        {1, 1, 2, {blue, red}},  // red on top after a clockwise turn
        {2, 2, 1, {blue, red}},
        {3, 1, 2, {red, blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        show(path);
        // Set before copy(), since the press is what carries the rotation to the request.
        app->rotation = c.rotation;
        copy();
        ASSERT_TRUE(clipboard().has_value());
        const std::vector<std::uint8_t>& dib = clipboard()->dib;
        // 40 header bytes plus 2 pixels of 4 bytes each, whatever the rotation.
        ASSERT_EQ(dib.size(), 40u + 8u);
        // Only the low byte of each little-endian size field is checked, which holds the whole
        // value for sizes below 256.
        EXPECT_EQ(dib[4], c.width);
        EXPECT_EQ(dib[8], c.height);
        EXPECT_EQ(dib_pixels(dib), c.stored);
        EXPECT_EQ(clipboard()->path, path);
    }
    // "image+file" means both the pixels and the path reached the clipboard; there is one line per
    // copy.
    EXPECT_EQ(copy_lines(), std::vector<std::string>(4, "copy: ok image+file"));
}

TEST_F(ClipboardApp, CopyIsTheFullSizeWhateverTheDecodeBox) {
    const std::string path = folder.write("wide.png", png_file(solid_image(40, 20, {})));
    // The 8 x 8 box would shrink the on-screen decode. The copy still comes out 40 x 20, with 40 *
    // 20 * 4 = 3200 pixel bytes.
    app->decode_box_w = 8;
    app->decode_box_h = 8;
    show(path);
    copy();
    ASSERT_TRUE(clipboard().has_value());
    const std::vector<std::uint8_t>& dib = clipboard()->dib;
    ASSERT_EQ(dib.size(), 40u + 40 * 20 * 4);
    EXPECT_EQ(dib[4], 40);
    EXPECT_EQ(dib[8], 20);
}

TEST_F(ClipboardApp, TheNoticeStays1200MsAfterTheLastCopy) {
    // The first copy at 0 ms starts the 1200 ms notice, and the second at 800 ms restarts it. So
    // at 1600 ms it still shows, and at 2000 ms it is gone along with its timer.
    show(folder.write("one.png", png_file(solid_image(1, 1, Bgra{1, 2, 3, 255}))));
    copy();
    EXPECT_EQ(app->toast_text, "Copied");
    platform::headless::advance_ms(800);
    copy();
    platform::headless::advance_ms(800);
    EXPECT_EQ(app->toast_text, "Copied");
    EXPECT_TRUE(platform::headless::timer_pending(app->hwnd, TIMER_TOAST));
    platform::headless::advance_ms(400);
    EXPECT_EQ(app->toast_text, "");
    EXPECT_FALSE(platform::headless::timer_pending(app->hwnd, TIMER_TOAST));
}

TEST_F(ClipboardApp, TheWindowKeepsAnsweringAndTheNewestCopyWins) {
    const std::string path = folder.write("wide.png", png_file(solid_image(3, 1, Bgra{})));
    show(path);
    // Two presses before any pump. The first request is either replaced in the slot or decoded and
    // then dropped as stale, so only one copy line results.
    press_ctrl_c();
    app->rotation = 1;
    press_ctrl_c();
    // The decode runs on the worker: nothing has changed while the window was not pumped.
    EXPECT_FALSE(clipboard().has_value());
    EXPECT_EQ(app->toast_text, "");
    wait_for_copy();
    ASSERT_TRUE(clipboard().has_value());
    // A 3 x 1 image turned once is 1 x 3, so the second press's rotation won.
    EXPECT_EQ(clipboard()->dib[4], 1u) << "turned as for the second press";
    EXPECT_EQ(clipboard()->dib[8], 3u);
    // An extra wait and pump collect any late answer for the first press, showing it adds no
    // second line.
    platform::headless::wait_posted(200);
    platform::headless::pump();
    EXPECT_EQ(copy_lines(), std::vector<std::string>{"copy: ok image+file"});
}

TEST_F(ClipboardApp, CopyAndCloseAtOnceStillPlacesTheNewestCopy) {
    const std::string path = folder.write("last.png", png_file(solid_image(3, 1, Bgra{})));
    show(path);
    press_ctrl_c();
    app->rotation = 1;
    press_ctrl_c();
    // Closed before the worker's answer is pumped.
    platform::destroy_window(app->hwnd);
    ASSERT_TRUE(clipboard().has_value());
    EXPECT_EQ(clipboard()->dib[4], 1u) << "turned as for the second press";
    EXPECT_EQ(clipboard()->dib[8], 3u);
    EXPECT_EQ(clipboard()->path, path);
    EXPECT_EQ(copy_lines(), std::vector<std::string>{"copy: ok image+file"});
}

TEST_F(ClipboardApp, AFileGoneOrBrokenLeavesTheClipboardAlone) {
    const std::string earlier = folder.write("earlier.png", png_file(solid_image(1, 1, Bgra{})));
    const struct {
        const char* name;
        std::string bytes;  // empty: the file is gone
        const char* line;
    } cases[] = {
        {"gone.png", "", "copy: failed hr=0x80070002"},
        {"broken.png", "\x89PNG\r\n\x1a\n and then nothing", "copy: failed hr=0x88982F60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(earlier);
        copy();
        // Advancing 1200 ms clears the earlier notice, so an empty notice afterwards shows the
        // failed copy posted none.
        platform::headless::advance_ms(1200);  // the notice of that copy is gone
        const std::string path =
            c.bytes.empty() ? folder.file(c.name) : folder.write(c.name, c.bytes);
        show(path);
        copy();
        ASSERT_TRUE(clipboard().has_value());
        // The clipboard still holds the earlier copy's path: a failed decode leaves it as it was.
        EXPECT_EQ(clipboard()->path, earlier);
        // The failure line carries the decode status in hexadecimal.
        EXPECT_EQ(copy_lines().back(), c.line);
        EXPECT_EQ(app->toast_text, "");
    }
}

TEST_F(ClipboardApp, APictureTooLargeToCopyIsCopiedAsAFileOnly) {
    // The header claims 16000 x 16000: 1 GB of pixels, above the limit of a copy.
    const std::string path =
        folder.write("huge.png", with_png_size(png_file(solid_image(1, 1, Bgra{})), 16000, 16000));
    show(path);
    copy();
    ASSERT_TRUE(clipboard().has_value());
    // Over the byte limit there are no pixels, yet the path still goes onto the clipboard. This is
    // logged as "ok file" and shows the usual notice.
    EXPECT_TRUE(clipboard()->dib.empty());
    EXPECT_EQ(clipboard()->path, path);
    EXPECT_EQ(copy_lines(), std::vector<std::string>{"copy: ok file"});
    EXPECT_EQ(app->toast_text, "Copied");
}

TEST_F(ClipboardApp, NothingHappensWithoutAnImageOnScreen) {
    app->current_path = folder.write("one.png", png_file(solid_image(1, 1, Bgra{})));
    app->has_image = false;  // the failure text is shown
    // With no image shown the key does nothing: there is no request, no log line and no notice.
    press_ctrl_c();
    EXPECT_FALSE(clipboard().has_value());
    EXPECT_TRUE(copy_lines().empty());
    EXPECT_EQ(app->toast_text, "");
}

}  // namespace
