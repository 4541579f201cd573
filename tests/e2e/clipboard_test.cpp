// The real viewer under Xvfb: Ctrl+C, then the test, as another X client, reads the CLIPBOARD
// selection back in each offered form, incrementally where the answer is large.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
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

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return v;
}

// Straight BGRA of our 32-bit bottom-up BMP; empty for anything else.
TestImage decode_bmp(const std::string& bytes) {
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || le32(bytes, 10) != 54 ||
        le32(bytes, 2) != bytes.size())
        return {};
    TestImage out{le32(bytes, 18), le32(bytes, 22), {}};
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
};

// Opens the image in the viewer, presses Ctrl+C and waits until the copy is done.
void copy_in_viewer(CopiedViewer& run, const std::string& image) {
    std::string error;
    ASSERT_TRUE(start_xvfb(run.session, {}, error)) << error;
    ASSERT_TRUE(launch_viewer(run.session, {image}, {{"TAVREL_TIMING", run.log}}, run.viewer));
    auto window = wait_for_viewer_window(run.session, run.viewer.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_log(run.log, "first_render_ms="));
    key_down(run.session, *window, "Control_L");
    press_key(run.session, *window, "c");
    key_up(run.session, "Control_L");
    auto copied = wait_for_log(run.log, "copy: ");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->message, "copy: ok image+file");
}

TEST(Clipboard, CopiedImageAndPathReadBackInEveryForm) {
    CopiedViewer run;
    const TestImage image = quadrant_image(4, 2);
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

}  // namespace
