// The information and key panels and the window's title, on a headless App.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "support/photo_exif.h"
#include "support/windowed_app.h"

namespace {

using namespace platform;

struct PanelsTest : WindowedAppTest {
    void SetUp() override {
        WindowedAppTest::SetUp();
        app->image_cache = std::make_unique<BitmapCache>(std::uint64_t{1} << 26);
        // Never started: the preloads a shown picture asks for wait in it.
        app->decode_service = std::make_unique<DecodeService>();
    }

    // A picture of the file at `path` on screen, as a finished decode puts it there.
    void show(const std::string& path, std::int32_t index) {
        std::vector<std::uint8_t> pixels(64 * 48 * 4, 0x80);
        auto image = std::make_shared<DecodedImage>();
        image->path = path;
        image->bitmap = app->renderer->create_bitmap(64, 48, pixels.data(), 64 * 4);
        image->width = 6000;
        image->height = 4000;
        app->show_image(image, index, false, 0, false);
    }

    void listing(std::initializer_list<std::string> paths) {
        auto list = std::make_shared<Navigation::Result>();
        list->files = paths;
        app->file_list = list;
        app->file_list_ready = true;
    }

    void key(int virtual_key, bool shift = false) {
        headless::set_key_down(VK_SHIFT, shift);
        headless::send(app->hwnd, WM_KEYDOWN, static_cast<WPARAM>(virtual_key), 0);
        headless::set_key_down(VK_SHIFT, false);
    }

    std::string log() const { return read_whole_file(app->log_path); }
};

TEST_F(PanelsTest, TheTitleNamesTheFileOnScreen) {
    show(folder.file("a.jpg"), 0);
    EXPECT_EQ(headless::window_title(app->hwnd), "a.jpg");
    show(folder.file("b.png"), 1);
    EXPECT_EQ(headless::window_title(app->hwnd), "b.png");
    app->show_failure(folder.file("c.heic"), IMAGING_BAD_DATA, 0);
    EXPECT_EQ(headless::window_title(app->hwnd), "c.heic") << "a file that failed is named too";
}

TEST_F(PanelsTest, KeysToggleOnePanelAtATime) {
    constexpr int key_i = 0x49;
    constexpr int key_slash = 0xBF;
    struct Step {
        int key;
        bool shift;
        Panel after;
    };
    const Step steps[] = {
        {key_i, false, Panel::info},  {key_i, false, Panel::none},     {VK_F1, false, Panel::help},
        {key_i, false, Panel::info},  {key_slash, true, Panel::help}, {key_slash, true, Panel::none},
        {key_slash, false, Panel::none},  // '/' is not '?'
    };
    for (const Step& step : steps) {
        key(step.key, step.shift);
        EXPECT_EQ(app->panel, step.after) << step.key << (step.shift ? " with Shift" : "");
    }
}

TEST_F(PanelsTest, TheInformationPanelShowsTheFileAndItsPhotoTagsDrawnAboveTheStrip) {
    PhotoExif exif;
    exif.make = "Canon";
    exif.model = "Canon EOS R5";
    exif.date_taken = "2024:05:01 14:03:22";
    exif.exposure[0] = 1, exif.exposure[1] = 250;
    exif.iso = 200;
    const std::string a = folder.write("a.jpg", jpeg_with_metadata(photo_exif_block(exif)));
    const std::string b = folder.write("b.jpg", jpeg_with_metadata(photo_exif_block({})));
    listing({a, b});
    show(a, 0);
    const headless::Frame before = headless::last_frame(app->hwnd);

    key(0x49);
    // The folder itself may be shortened: a temporary folder's path can be long.
    EXPECT_NE(log().find("panel: info | Name: a.jpg | Folder: "), std::string::npos) << log();
    EXPECT_NE(log().find(" | Position: 1 / 2 | Dimensions: 6000 \u00D7 4000 | File size: 168 bytes"),
              std::string::npos);
    EXPECT_NE(log().find(" | Date taken: 2024-05-01 14:03:22 | Camera: Canon EOS R5 | "
                         "Exposure: 1/250 s   ISO 200\r\n"),
              std::string::npos);
    const headless::Frame shown = headless::last_frame(app->hwnd);
    ASSERT_EQ(shown.bytes.size(), before.bytes.size());
    // The panel darkens the picture at its top left, never the rows of the strip and its fade.
    const auto differs = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * shown.width + x) * 4;
        return shown.bytes[at] != before.bytes[at] || shown.bytes[at + 1] != before.bytes[at + 1];
    };
    EXPECT_TRUE(differs(30, 30));
    for (int y = shown.height - 114; y < shown.height; y += 4)
        for (int x = 0; x < shown.width; x += 16) ASSERT_FALSE(differs(x, y)) << x << "," << y;

    // The next file's tags, read as it comes on screen: b has none, so no photo rows.
    show(b, 1);
    const std::string after = log().substr(log().rfind("panel: info"));
    EXPECT_NE(after.find("Position: 2 / 2"), std::string::npos);
    EXPECT_EQ(after.find("Camera"), std::string::npos);

    key(0x49);
    EXPECT_NE(log().find("panel: hidden"), std::string::npos);
}

// A step with the panel hidden reads nothing of the file beyond what the decode did.
TEST_F(PanelsTest, TagsAreReadOnlyWhileTheInformationPanelIsShown) {
    const std::string a = folder.write("a.jpg", jpeg_with_metadata(photo_exif_block({})));
    show(a, 0);
    EXPECT_EQ(app->panel_tags, nullptr);
    key(VK_F1);
    EXPECT_EQ(app->panel_tags, nullptr) << "the key list needs no tags";
    key(0x49);
    EXPECT_NE(app->panel_tags, nullptr);
    EXPECT_EQ(app->panel_tags_path, a);
}

}  // namespace
