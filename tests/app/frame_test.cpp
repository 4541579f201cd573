// Whole frames of a started App on the headless window, compared with reference PNGs, and the
// numbers of the drawing checked at named pixels: colours, the strip's gradient, the opacity of
// thumbnails, the hover, rounded corners, the toast, the outline width at 1.5x.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "pipeline/bitmap_cache.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "render/renderer.h"
#include "support/golden_frame.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace headless = platform::headless;
using namespace platform;

namespace {

// English texts whatever the machine's language.
[[maybe_unused]] const bool english_ui = [] {
    setenv("LANGUAGE", "en", 1);
    return true;
}();

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// 480 x 600 pictures: at Fit they fill the window's height exactly, at scale 1.
struct FrameTest : ::testing::Test {
    TempFolder folder;
    std::string first = folder.write("a.png", png_file(quadrant_image(480, 600)));
    std::string second = folder.write("b.png", png_file(solid_image(480, 600, {0, 255, 0})));
    std::string third = folder.write("c.png", png_file(solid_image(480, 600, {255, 0, 0})));
    App app;

    FrameTest() { headless::reset(); }
    ~FrameTest() override {
        if (is_window(app.hwnd)) headless::send(app.hwnd, WM_CLOSE, 0, 0);
        headless::reset();
    }

    // Starts like the viewer on a work area of width x height and waits for the first picture
    // and the listing.
    void start(int width, int height) {
        headless::set_monitors({{0, 0, width, height}});
        ASSERT_TRUE(app.init(nullptr, first));
        ASSERT_TRUE(pump_until([&] { return app.has_image && app.file_list_ready; }));
    }

    static bool pump_until(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            headless::wait_posted(25);
            headless::pump();
        }
        return done();
    }

    void mouse_move(int x, int y) {
        headless::send(app.hwnd, WM_MOUSEMOVE, 0,
                       static_cast<LPARAM>(static_cast<std::uint32_t>(y) << 16 |
                                           static_cast<std::uint16_t>(x)));
    }

    // The strip shown, with the thumbnails of all three files.
    void show_strip() {
        mouse_move(static_cast<int>(app.renderer->width) / 2,
                   static_cast<int>(app.renderer->height) - 1);
        ASSERT_TRUE(app.filmstrip.visible);
        ASSERT_TRUE(pump_until([&] {
            const auto cached = [&](const std::string& path) {
                return app.thumb_cache->contains(path, platform::file_identity(path));
            };
            return cached(first) && cached(second) && cached(third);
        }));
    }

    FrameImage frame() const {
        const headless::Frame f = headless::last_frame(app.hwnd);
        return {f.width, f.height, f.bytes};
    }

    Rgb pixel(int x, int y) const {
        const headless::Frame f = headless::last_frame(app.hwnd);
        const std::uint8_t* p = &f.bytes[(static_cast<std::size_t>(y) * f.width + x) * 4];
        return {double(p[2]), double(p[1]), double(p[0])};
    }
};

// `top` at opacity `alpha` over `under`.
Rgb over(Rgb top, double alpha, Rgb under) {
    return {top.r * alpha + under.r * (1 - alpha), top.g * alpha + under.g * (1 - alpha),
            top.b * alpha + under.b * (1 - alpha)};
}

Rgb scaled(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

constexpr Rgb BACKGROUND{0.07 * 255, 0.07 * 255, 0.08 * 255};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb PANEL{0.10 * 255, 0.10 * 255, 0.12 * 255};
constexpr Rgb HOVER{0.30 * 255, 0.30 * 255, 0.34 * 255};

// The strip's darkening (alpha of black) at pixel row y: 0 at g, 0.45 at 45 %, 0.78 at bottom.
double gradient_alpha(int y, double g, double bottom) {
    const double t = (y + 0.5 - g) / (bottom - g);
    if (t <= 0) return 0;
    if (t <= 0.45) return t;
    return 0.45 + (std::min(t, 1.0) - 0.45) / 0.55 * 0.33;
}

#define EXPECT_RGB_NEAR(actual, expected, tolerance)                     \
    do {                                                                 \
        const Rgb a_ = (actual), e_ = (expected);                        \
        EXPECT_NEAR(a_.r, e_.r, tolerance) << "red";                     \
        EXPECT_NEAR(a_.g, e_.g, tolerance) << "green";                   \
        EXPECT_NEAR(a_.b, e_.b, tolerance) << "blue";                    \
    } while (0)

TEST_F(FrameTest, FirstPicture) {
    start(960, 600);
    EXPECT_EQ(frame_mismatch(frame(), "first_picture"), 0);
    EXPECT_RGB_NEAR(pixel(10, 10), BACKGROUND, 1);
    EXPECT_RGB_NEAR(pixel(950, 590), BACKGROUND, 1);
    // Quadrants of the picture, centred at scale 1 over x 240..720.
    EXPECT_RGB_NEAR(pixel(241, 1), (Rgb{255, 0, 0}), 1);
    EXPECT_RGB_NEAR(pixel(718, 1), (Rgb{0, 255, 0}), 1);
    EXPECT_RGB_NEAR(pixel(241, 598), (Rgb{0, 0, 255}), 1);
    EXPECT_RGB_NEAR(pixel(718, 598), WHITE, 1);
    EXPECT_RGB_NEAR(pixel(238, 300), BACKGROUND, 1);
    EXPECT_RGB_NEAR(pixel(721, 300), BACKGROUND, 1);
}

TEST_F(FrameTest, StripWithAHoveredButton) {
    start(960, 600);
    show_strip();
    // Zoom in: 12..46 x 546..574 around the strip's centre line 560.
    mouse_move(29, 560);
    ASSERT_EQ(app.hovered_button, 1u);
    EXPECT_EQ(frame_mismatch(frame(), "strip_hover"), 0);

    // The strip is 520..600; its gradient starts 34 px above it, at 486, over the white
    // quadrant at x = 700 (clear of cells, arrows and caption).
    const double g = 486, bottom = 600;
    EXPECT_RGB_NEAR(pixel(700, 484), WHITE, 1);
    for (int y : {487, 500, 537, 560, 599}) {
        SCOPED_TRACE(y);
        EXPECT_RGB_NEAR(pixel(700, y), scaled(WHITE, 1 - gradient_alpha(y, g, bottom)), 3);
    }
    // Buttons over the darkened background: the hovered one and its neighbour, 4 px inside.
    const Rgb under = scaled(BACKGROUND, 1 - gradient_alpha(560, g, bottom));
    EXPECT_RGB_NEAR(pixel(16, 560), over(HOVER, 0.90, under), 2);
    EXPECT_RGB_NEAR(pixel(56, 560), over(PANEL, 0.72, under), 2);
    // Rounded (radius 8): the corner pixel is the background, the edge's middle the outline.
    EXPECT_RGB_NEAR(pixel(12, 546), scaled(BACKGROUND, 1 - gradient_alpha(546, g, bottom)), 3);
    EXPECT_GT(pixel(12, 560).r, pixel(16, 560).r + 20);

    // Cells: 3 files, current 0 in slot 1 at 434..526, file 1 at 532..624, y 526..594. The
    // current cell (grown by 5) is opaque, the others at 0.85 over the darkened white quadrant.
    EXPECT_RGB_NEAR(pixel(460, 540), (Rgb{255, 0, 0}), 2);
    const Rgb cell_under = scaled(WHITE, 1 - gradient_alpha(560, g, bottom));
    EXPECT_RGB_NEAR(pixel(578, 560), over(Rgb{0, 255, 0}, 0.85, cell_under), 3);
}

TEST_F(FrameTest, FailureText) {
    start(960, 600);
    app.show_failure("/pictures/holiday/broken.png", static_cast<std::int32_t>(0x88982F60u), 0);
    EXPECT_EQ(frame_mismatch(frame(), "failure_text"), 0);
    EXPECT_RGB_NEAR(pixel(10, 10), BACKGROUND, 1);
    EXPECT_RGB_NEAR(pixel(480, 100), BACKGROUND, 1);  // no picture behind the text
}

TEST_F(FrameTest, CopiedToast) {
    start(960, 600);
    headless::set_key_down(VK_CONTROL, true);
    headless::send(app.hwnd, WM_KEYDOWN, 'C', 0);
    headless::set_key_down(VK_CONTROL, false);
    ASSERT_TRUE(pump_until([&] { return !app.toast_text.empty(); }));  // copied off the UI thread
    ASSERT_EQ(app.toast_text, "Copied");
    EXPECT_EQ(frame_mismatch(frame(), "toast"), 0);
    // 200 x 40 at (380, 48), rounded by 10, over the red and green quadrants.
    EXPECT_RGB_NEAR(pixel(384, 68), over(PANEL, 0.72, Rgb{255, 0, 0}), 2);
    EXPECT_RGB_NEAR(pixel(575, 68), over(PANEL, 0.72, Rgb{0, 255, 0}), 2);
    EXPECT_RGB_NEAR(pixel(380, 48), (Rgb{255, 0, 0}), 2);
    EXPECT_RGB_NEAR(pixel(384, 46), (Rgb{255, 0, 0}), 2);
    EXPECT_RGB_NEAR(pixel(384, 89), (Rgb{255, 0, 0}), 2);
}

TEST_F(FrameTest, StripAtOneAndAHalfTimesTheDpi) {
    start(1440, 900);
    show_strip();
    // The text formats were made at 1x for the first strip; 1.5x must make them again.
    headless::set_dpi(144);
    app.paint();
    EXPECT_EQ(frame_mismatch(frame(), "strip_1_5x"), 0);
    // Strip 780..900, gradient from 729. Zoom in: 18..69 x 819..861. Its outline stays 1 px
    // wide: half of column 18 is outline, column 19 is the panel alone.
    const double g = 729, bottom = 900;
    const Rgb under = scaled(BACKGROUND, 1 - gradient_alpha(840, g, bottom));
    const Rgb panel = over(PANEL, 0.72, under);
    EXPECT_RGB_NEAR(pixel(19, 840), panel, 2);
    EXPECT_RGB_NEAR(pixel(18, 840), over(WHITE, 0.28 * 0.5, panel), 4);
    EXPECT_RGB_NEAR(pixel(16, 840), under, 2);
}

}  // namespace
