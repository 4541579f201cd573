// The real viewer under Xvfb: Ctrl+C, then the test, as another X client, reads the CLIPBOARD
// selection back in each offered form, incrementally where the answer is large.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/clipboard_manager.h"
#include "support/image_fixtures.h"
#include "support/little_endian.h"
#include "support/selection_reader.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

// Straight BGRA of a PNG; empty when it does not decode.
TestImage decode_png(const std::string& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    TestImage out;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return out;
    png.format = PNG_FORMAT_BGRA;
    out.bgra.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.bgra.data(), 0, nullptr)) return TestImage{};
    out.width = png.width;
    out.height = png.height;
    return out;
}

// Straight BGRA of our 32-bit bottom-up BMP; empty for anything else.
TestImage decode_bmp(const std::string& bytes) {
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || get32(bytes, 10) != 54 ||
        get32(bytes, 2) != bytes.size())
        return {};
    TestImage out{get32(bytes, 18), get32(bytes, 22), {}};
    if (bytes.size() != 54 + std::size_t{out.width} * out.height * 4) return {};
    out.bgra.resize(bytes.size() - 54);
    const std::size_t row = std::size_t{out.width} * 4;
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.at(0, y), bytes.data() + 54 + (out.height - 1 - y) * row, row);
    return out;
}

struct CopiedViewer {
    XvfbSession session;
    TempFolder temp;
    std::string log = temp.file("timings.log");
    ViewerProcess viewer;
    XWindowId window = 0;
};

// Opens the image in the viewer and waits for its first picture.
void open_in_viewer(CopiedViewer& run, const std::string& image) {
    std::string error;
    ASSERT_TRUE(start_xvfb(run.session, {}, error)) << error;
    ASSERT_TRUE(launch_viewer(run.session, {image}, {{"TAVREL_TIMING", run.log}}, run.viewer));
    auto window = wait_for_viewer_window(run.session, run.viewer.pid);
    ASSERT_TRUE(window);
    run.window = *window;
    ASSERT_TRUE(wait_for_log(run.log, "first_render_ms="));
}

void press_ctrl_c(CopiedViewer& run) {
    key_down(run.session, run.window, "Control_L");
    press_key(run.session, run.window, "c");
    key_up(run.session, "Control_L");
}

// Opens the image in the viewer, presses Ctrl+C and waits until the copy is done.
void copy_in_viewer(CopiedViewer& run, const std::string& image) {
    open_in_viewer(run, image);
    if (testing::Test::HasFatalFailure()) return;
    press_ctrl_c(run);
    auto copied = wait_for_log(run.log, "copy: ");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->message, "copy: ok image+file");
}

// Where a line containing `text` first stands in the log, marks included; npos when absent.
std::size_t log_line_of(const std::string& log, std::string_view text) {
    const std::string all = read_whole_file(log);
    const std::size_t at = all.find(text);
    return at == std::string::npos ? at : std::count(all.begin(), all.begin() + at, '\n');
}

// Grey noise with a little colour: slow to compress, as a photograph is.
TestImage noise_image(std::uint32_t width, std::uint32_t height) {
    TestImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        const auto grey = static_cast<std::uint8_t>(state >> 24);
        image.bgra[i] = grey;
        image.bgra[i + 1] = static_cast<std::uint8_t>(grey ^ (state >> 16 & 0x0F));
        image.bgra[i + 2] = static_cast<std::uint8_t>(grey ^ (state >> 8 & 0x0F));
        image.bgra[i + 3] = 255;
    }
    return image;
}

TEST(Clipboard, CopiedImageAndPathReadBackInEveryForm) {
    CopiedViewer run;
    TestImage image = quadrant_image(4, 2);
    image.at(3, 1)[3] = 128;  // half-transparent white comes back exactly: the PNG keeps alpha
    const std::string path = run.temp.write("my pic ü.png", png_file(image));
    copy_in_viewer(run, path);
    if (HasFatalFailure()) return;

    auto targets = read_clipboard(run.session, "TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->type, "ATOM");
    const std::vector<std::string> names = atom_names(run.session, targets->bytes);
    for (const char* wanted :
         {"image/png", "image/bmp", "text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;

    auto png = read_clipboard(run.session, "image/png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->type, "image/png");
    const TestImage from_png = decode_png(png->bytes);
    EXPECT_EQ(from_png.width, 4u);
    EXPECT_EQ(from_png.bgra, image.bgra);

    auto bmp = read_clipboard(run.session, "image/bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(decode_bmp(bmp->bytes).bgra, image.bgra);

    const std::string uri = "file://" + run.temp.path + "/my%20pic%20%C3%BC.png";
    const struct {
        const char* target;
        std::string text;
    } texts[] = {
        {"text/uri-list", uri + "\r\n"},
        {"x-special/gnome-copied-files", "copy\n" + uri},
        {"UTF8_STRING", path},
    };
    for (const auto& t : texts) {
        auto got = read_clipboard(run.session, t.target);
        ASSERT_TRUE(got) << t.target;
        EXPECT_EQ(got->type, t.target);
        EXPECT_EQ(got->bytes, t.text);
    }
    EXPECT_FALSE(read_clipboard(run.session, "text/html")) << "a target that is not offered";
}

TEST(Clipboard, LargeImageComesOverIncrementally) {
    CopiedViewer run;
    const TestImage image = gradient_image(500, 400);  // 800 KB as BMP
    copy_in_viewer(run, run.temp.write("big.png", png_file(image)));
    if (HasFatalFailure()) return;

    auto bmp = read_clipboard(run.session, "image/bmp");
    ASSERT_TRUE(bmp);
    EXPECT_TRUE(bmp->incremental);
    EXPECT_EQ(bmp->type, "image/bmp");
    const TestImage from_bmp = decode_bmp(bmp->bytes);
    EXPECT_EQ(from_bmp.width, 500u);
    EXPECT_TRUE(from_bmp.bgra == image.bgra);
    // A second read of the same form is served again from the start.
    auto png = read_clipboard(run.session, "image/png");
    ASSERT_TRUE(png);
    EXPECT_TRUE(decode_png(png->bytes).bgra == image.bgra);
}

TEST(Clipboard, TheWindowAnswersKeysWhileALargePasteIsPrepared) {
    CopiedViewer run;
    const TestImage image = noise_image(3000, 2000);
    copy_in_viewer(run, run.temp.write("noise.bmp", bmp_file(image)));
    if (HasFatalFailure()) return;

    // Another program pastes the picture; while its PNG is made, the user turns the picture.
    PendingRead paste = start_read(run.session, "image/png");
    const std::size_t before = log_messages(run.log).size();
    press_key(run.session, run.window, "r");
    // Handled within a frame or two; the bound only has to stay far below the seconds a paste
    // once held the window for.
    EXPECT_TRUE(wait_for_log(run.log, "rotate: 90 deg", before, 1s));

    auto png = finish_read(run.session, paste, 60s);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->incremental);
    const TestImage pasted = decode_png(png->bytes);
    EXPECT_EQ(pasted.width, 3000u);
    EXPECT_TRUE(pasted.bgra == image.bgra);
}

TEST(ClipboardManager, KeepsTheCopyAfterTheViewerCloses) {
    CopiedViewer run;
    const TestImage image = quadrant_image(4, 2);
    const std::string path = run.temp.write("kept.png", png_file(image));
    copy_in_viewer(run, path);
    if (HasFatalFailure()) return;
    ClipboardManagerStandIn manager;
    ASSERT_TRUE(manager.start(run.session.display_name));

    request_close(run.session, run.window);
    EXPECT_EQ(wait_for_exit(run.viewer), 0);
    manager.join();
    EXPECT_TRUE(wait_for_log(run.log, "clipboard: kept by the manager", 0, 1s));

    const std::vector<std::string> listed = {"image/png", "text/uri-list",
                                             "x-special/gnome-copied-files", "UTF8_STRING"};
    EXPECT_EQ(manager.asked_to_save, listed);
    ASSERT_TRUE(manager.saved.count("image/png"));
    EXPECT_EQ(decode_png(manager.saved["image/png"].bytes).bgra, image.bgra);
    EXPECT_EQ(manager.saved["text/uri-list"].bytes, "file://" + path + "\r\n");
    EXPECT_EQ(manager.saved["UTF8_STRING"].bytes, path);
    EXPECT_EQ(manager.refused, std::vector<std::string>{NEVER_OFFERED_TARGET});
}

TEST(ClipboardManager, CopyAndCloseAtOnceStillReachesTheManager) {
    CopiedViewer run;
    const TestImage image = gradient_image(2400, 1600);  // decoded again for the copy: a while
    const std::string path = run.temp.write("taken.png", png_file(image));
    open_in_viewer(run, path);
    if (HasFatalFailure()) return;
    ClipboardManagerStandIn manager;
    ASSERT_TRUE(manager.start(run.session.display_name));

    press_ctrl_c(run);
    press_key(run.session, run.window, "Escape");
    EXPECT_EQ(wait_for_exit(run.viewer), 0);
    manager.join();

    ASSERT_TRUE(manager.saved.count("image/png"));
    EXPECT_TRUE(decode_png(manager.saved["image/png"].bytes).bgra == image.bgra);
    EXPECT_EQ(manager.saved["UTF8_STRING"].bytes, path);
    // The copy was still decoding when the window went: it was finished and placed after that.
    const std::size_t destroyed = log_line_of(run.log, "MARK wm_destroy");
    const std::size_t placed = log_line_of(run.log, "copy: ok image+file");
    ASSERT_NE(placed, std::string::npos);
    EXPECT_LT(destroyed, placed);
    EXPECT_LT(placed, log_line_of(run.log, "clipboard: kept by the manager"));
    EXPECT_EQ(log_marks(run.log), shutdown_marks);
}

TEST(ClipboardManager, WithoutOneAPasteStillWaitingAtExitIsRefused) {
    CopiedViewer run;
    copy_in_viewer(run, run.temp.write("noise.bmp", bmp_file(noise_image(3000, 2000))));
    if (HasFatalFailure()) return;

    // Another program asks for the PNG, which takes a while to make, and the viewer closes.
    // Both go through one connection, so the viewer has the request before the key.
    PendingRead paste = start_read(run.session, "image/png");
    press_key(run.session, run.window, "Escape");
    EXPECT_EQ(wait_for_exit(run.viewer), 0);
    finish_read(run.session, paste);
    EXPECT_TRUE(paste.answered) << "the paste was left waiting";
}

TEST(ClipboardManager, WithoutOneTheViewerDoesNotWaitAtExit) {
    CopiedViewer run;
    copy_in_viewer(run, run.temp.write("one.png", png_file(quadrant_image(2, 2))));
    if (HasFatalFailure()) return;

    request_close(run.session, run.window);
    EXPECT_EQ(wait_for_exit(run.viewer), 0);
    EXPECT_TRUE(wait_for_log(run.log, "clipboard: no manager", 0, 1s));
}

}  // namespace
