// App::paint on the headless window: the presented frame, pixel by pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"

namespace {

using platform::headless::Frame;

// Colour read back from a frame, as ints so failure messages print numbers rather than characters;
// the defaulted == is what EXPECT_EQ compares.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// The colour of every frame pixel where no picture or text is drawn; the tests find a picture's
// edges by comparing against it.
constexpr Rgb background{18, 18, 20};

Rgb at(const Frame& frame, int x, int y) {
    // Frames are rows of frame.width pixels with four bytes each and no padding, stored blue,
    // green, red. For example, (2, 1) in an 800-wide frame starts at byte (800 + 2) * 4 = 3208.
    // Coordinates are not checked, so callers keep them inside the frame.
    const std::uint8_t* p = &frame.bytes[(static_cast<std::size_t>(y) * frame.width + x) * 4];
    return {p[2], p[1], p[0]};
}

// Passes every message to the default procedure, so the test window reacts to nothing beyond what
// App::paint and the renderer do to it.
platform::LRESULT quiet_proc(platform::WindowHandle window, platform::UINT message,
                             platform::WPARAM wparam, platform::LPARAM lparam) {
    return platform::default_window_proc(window, message, wparam, lparam);
}

class Paint : public testing::Test {
  protected:
    void SetUp() override {
        // Clears the headless windows and presented frames, so counts and last frames from earlier
        // tests cannot leak into this one.
        platform::headless::reset();
        ASSERT_TRUE(platform::register_window_class({"PaintTest", quiet_proc, {}}));
        app.hwnd =
            platform::create_window("PaintTest", "paint", platform::WS_POPUP, {0, 0, 800, 600});
        ASSERT_NE(app.hwnd, nullptr);
        // The renderer must be initialised before solid or checkerboard are used, since both
        // upload through it.
        app.renderer = std::make_unique<Renderer>();
        ASSERT_TRUE(app.renderer->init(app.hwnd));
    }

    platform::BitmapHandle solid(std::uint32_t w, std::uint32_t h, Rgb color) {
        std::vector<std::uint8_t> pixels;
        // One blue, green, red, alpha group per pixel, in the byte order that `at` reads back; the
        // stride passed below is therefore w * 4.
        for (std::uint32_t i = 0; i < w * h; ++i) {
            pixels.insert(pixels.end(),
                          {static_cast<std::uint8_t>(color.b), static_cast<std::uint8_t>(color.g),
                           static_cast<std::uint8_t>(color.r), 255});
        }
        return app.renderer->create_bitmap(w, h, pixels.data(), w * 4);
    }

    // A decoded image whose logical size equals its bitmap's size, so scale 1 maps one bitmap
    // pixel to one frame pixel.
    std::shared_ptr<DecodedImage> image(std::uint32_t w, std::uint32_t h, Rgb color) {
        auto decoded = std::make_shared<DecodedImage>();
        decoded->bitmap = solid(w, h, color);
        decoded->width = w;
        decoded->height = h;
        return decoded;
    }

    // A one-pixel checkerboard, white where x + y is even, black elsewhere.
    std::shared_ptr<DecodedImage> checkerboard(std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> pixels;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                // Equal channels make the byte order irrelevant here.
                const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
                pixels.insert(pixels.end(), {v, v, v, 255});
            }
        }
        auto decoded = std::make_shared<DecodedImage>();
        decoded->bitmap = app.renderer->create_bitmap(w, h, pixels.data(), w * 4);
        decoded->width = w;
        decoded->height = h;
        return decoded;
    }

    Frame painted() {
        // Paints once and returns whatever the headless window presented last.
        app.paint();
        return platform::headless::last_frame(app.hwnd);
    }

    App app;
};

TEST_F(Paint, ImageIsCentredTurnedAndPanned) {
    app.has_image = true;
    app.current_image = image(400, 300, {200, 40, 40});
    // A quarter turn makes the 400 x 300 picture 300 wide and 400 tall on screen, which the
    // arithmetic below relies on.
    app.rotation = 1;
    app.scale = 1.0f;
    app.pan_x = 10.0f;
    app.pan_y = -20.0f;
    const Frame frame = painted();
    ASSERT_EQ(frame.width, 800);
    // A single presented frame shows that painting presents exactly once.
    ASSERT_EQ(frame.count, 1);
    // (800 - 300) / 2 + 10 = 260, (600 - 400) / 2 - 20 = 80: covers (260, 80)-(560, 480).
    EXPECT_EQ(at(frame, 260, 80), (Rgb{200, 40, 40}));
    // The covered area is half-open, so the last red pixel is one short of the right and bottom
    // bounds.
    EXPECT_EQ(at(frame, 559, 479), (Rgb{200, 40, 40}));
    EXPECT_EQ(at(frame, 259, 200), background);
    EXPECT_EQ(at(frame, 560, 200), background);
    EXPECT_EQ(at(frame, 400, 79), background);
    EXPECT_EQ(at(frame, 400, 480), background);
}

// Odd sides centre on half pixels; at scale 1 the picture still lands pixel for pixel.
TEST_F(Paint, OddSizedPictureAtScaleOneIsAnExactCopy) {
    struct Case {
        std::uint32_t w, h;
        int left, top;  // (800 - w) / 2 and (600 - h) / 2, halves rounded up
    };
    for (const Case c :
         {Case{3, 3, 399, 299}, Case{1, 1, 400, 300}, Case{801, 601, 0, 0}, Case{5, 2, 398, 299}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        app.has_image = true;
        app.current_image = checkerboard(c.w, c.h);
        app.scale = 1.0f;
        const Frame frame = painted();
        // The picture's visible end, clipped to the 800 x 600 frame.
        const int right = std::min<int>(c.left + static_cast<int>(c.w), 800);
        const int bottom = std::min<int>(c.top + static_cast<int>(c.h), 600);
        int wrong = 0;
        // Scans one pixel beyond the picture on each side, clamped to the frame, so both bleeding
        // and a missing edge row or column show up.
        for (int y = std::max(c.top - 1, 0); y < std::min(bottom + 1, 600); ++y) {
            for (int x = std::max(c.left - 1, 0); x < std::min(right + 1, 800); ++x) {
                const bool inside = x >= c.left && x < right && y >= c.top && y < bottom;
                // Parity is counted from the picture's own top left, because the checkerboard is
                // white at its pixel (0, 0).
                const int v = ((x - c.left) + (y - c.top)) % 2 == 0 ? 255 : 0;
                const Rgb expected = inside ? Rgb{v, v, v} : background;
                // Every wrong pixel is counted, but only the first three are reported per case.
                if (at(frame, x, y) != expected && wrong++ < 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << at(frame, x, y).r;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A device lost at the end of a frame takes the frame with it, one lost at a resize takes the
// bitmaps uploaded to it: either way the next frame shows the picture again, from its pixels.
TEST_F(Paint, PictureIsShownAgainAfterTheDeviceIsLost) {
    enum class LostAt { end_draw, resize };
    app.has_image = true;
    app.current_image = image(400, 300, {200, 40, 40});
    app.scale = 1.0f;
    for (const LostAt lost_at : {LostAt::end_draw, LostAt::resize}) {
        SCOPED_TRACE(lost_at == LostAt::end_draw ? "end_draw" : "resize");
        // Brings the target back to 800 x 600 before each round, so the check at (400, 300) hits
        // the picture's centre.
        app.renderer->resize(800, 600);
        ASSERT_EQ(at(painted(), 400, 300), (Rgb{200, 40, 40}));
        // The frame count before the loss, so the next paint can be shown to present a new frame.
        const int frames = platform::headless::last_frame(app.hwnd).count;
        platform::lose_device_for_testing(*app.renderer->target);
        // In the resize round the target shrinks while the device is lost, so the next frame is
        // 700 x 500.
        if (lost_at == LostAt::resize) app.renderer->resize(700, 500);
        const Frame frame = painted();
        EXPECT_GT(frame.count, frames);
        // The centre comes from the frame itself, so the checks hold at either size. For 700 x 500
        // it is (350, 250), and the picture's top left is at (150, 100).
        const int cx = frame.width / 2, cy = frame.height / 2;
        EXPECT_EQ(at(frame, cx, cy), (Rgb{200, 40, 40}));
        EXPECT_EQ(at(frame, cx - 200, cy - 150), (Rgb{200, 40, 40}));
        // The first column to the left of the picture.
        EXPECT_EQ(at(frame, cx - 201, cy), background);
        // The device is back for good: frames go on as before.
        EXPECT_EQ(at(painted(), cx + 199, cy + 149), (Rgb{200, 40, 40}));
    }
}

TEST_F(Paint, ChoosesDetailThenAnimationFrameThenFirstBitmap) {
    const Rgb first{200, 0, 0};
    const Rgb frame5{0, 200, 0};
    const Rgb detail{0, 0, 200};
    struct Case {
        bool with_detail;
        std::uint64_t anim_frame;
        Rgb expected;
    };
    // Frame 12 lies past the twelve frame bitmaps. Every frame but 5 holds the first bitmap, so
    // red is the expected colour. With a detail image present, it wins over frame 5.
    for (const Case c : {Case{false, 5, frame5}, Case{false, 12, first}, Case{true, 5, detail}}) {
        SCOPED_TRACE(c.anim_frame);
        app.has_image = true;
        // Made fresh in each case, so frame_bitmaps starts empty before the twelve are pushed.
        app.current_image = image(100, 100, first);
        for (int i = 0; i < 12; ++i) {
            app.current_image->frame_bitmaps.push_back(i == 5 ? solid(100, 100, frame5)
                                                              : app.current_image->bitmap);
        }
        app.detail_image = c.with_detail ? image(100, 100, detail) : nullptr;
        app.anim_frame = c.anim_frame;
        EXPECT_EQ(at(painted(), 400, 300), c.expected);
    }
}

TEST_F(Paint, FailureShowsTheTextCentredAndNoImage) {
    app.has_error = true;
    app.error_text = "This file cannot be opened";
    const Frame frame = painted();
    int bright = 0;
    // Counts bright pixels in a band around the middle, inset 24 pixels from the sides. The rows
    // at 100 and 500 must stay background, which shows the text stays near the centre and no
    // picture is drawn.
    for (int y = 250; y < 350; ++y) {
        for (int x = 24; x < 776; ++x) bright += at(frame, x, y).r > 128 ? 1 : 0;
    }
    EXPECT_GT(bright, 20);
    EXPECT_EQ(at(frame, 400, 100), background);
    EXPECT_EQ(at(frame, 400, 500), background);
}

// Highest minus lowest green over the middle of the frame: a checkerboard sampled between its
// pixels shows bands from black to white, its area average a narrow range of greys.
int spread(const Frame& frame) {
    // Green alone suffices, since the checkerboard is grey.
    int low = 255, high = 0;
    for (int y = 250; y < 350; ++y)
        for (int x = 350; x < 450; ++x) {
            low = std::min(low, at(frame, x, y).g);
            high = std::max(high, at(frame, x, y).g);
        }
    return high - low;
}

// Wheel steps between half and full size are drawn quickly; once the zoom settles the same
// view is drawn again, from the area average.
TEST_F(Paint, WheelZoomIsDrawnCleanOnceItSettles) {
    app.has_image = true;
    app.current_image = checkerboard(1000, 1000);
    // A 1000-pixel square fitted to 600 rows gives 0.6.
    app.fit_to_window();  // 0.6
    // One notch of 120 at the window centre takes the scale from 0.6 to 0.75.
    app.zoom_at({400, 300}, 120);
    ASSERT_NEAR(app.scale, 0.75f, 1e-4f);
    // At 3/4 the exact average spans 96..159 (a spread of 63); linear sampling far more.
    const Frame quick = platform::headless::last_frame(app.hwnd);
    EXPECT_GT(spread(quick), 90);
    // A quick draw leaves the settle timer running.
    EXPECT_TRUE(platform::headless::timer_pending(app.hwnd, TIMER_ZOOM_SETTLE));
    // Called directly in place of the timer firing; it must stop the timer and present a new
    // frame.
    app.on_zoom_settled();
    EXPECT_FALSE(platform::headless::timer_pending(app.hwnd, TIMER_ZOOM_SETTLE));
    const Frame settled = platform::headless::last_frame(app.hwnd);
    EXPECT_GT(settled.count, quick.count);
    EXPECT_LT(spread(settled), 70);
}

// A picture of a damaged file carries a one-line note at the bottom; a whole one does not.
TEST_F(Paint, DamagedPictureHasTheNoteAtTheBottom) {
    app.has_image = true;
    app.current_image = image(200, 100, {200, 40, 40});
    app.scale = 1.0f;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        app.current_image->damaged = damaged;
        const Frame frame = painted();
        // Only rows 400 to 599 are scanned. The 100-row picture sits at rows 250 to 349, so its
        // red of 200 cannot count as bright and only the note can.
        int bright = 0, top = 600, bottom = 0;
        for (int y = 400; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (at(frame, x, y).r > 128) {
                    ++bright;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (!damaged) {
            EXPECT_EQ(bright, 0);
            continue;
        }
        EXPECT_GT(bright, 50);
        // The note must lie between 36 and 12 rows above the bottom: its top at 564 or lower, its
        // bottom at 588 or higher.
        EXPECT_GE(top, 600 - 12 - 24);
        EXPECT_LE(bottom, 600 - 12);
        // The note is drawn in addition to the picture, not instead of it.
        EXPECT_EQ(at(frame, 400, 300), (Rgb{200, 40, 40}));
    }
}

TEST_F(Paint, NoRendererOrNoTargetPresentsNothing) {
    // Painting with no renderer must not present anything.
    app.renderer.reset();
    app.paint();
    EXPECT_EQ(platform::headless::last_frame(app.hwnd).count, 0);

    platform::WindowHandle empty =
        platform::create_window("PaintTest", "empty", platform::WS_POPUP, {0, 0, 0, 300});
    Renderer renderer;
    EXPECT_FALSE(renderer.init(empty));
    const std::uint8_t pixel[4] = {0, 0, 255, 255};
    EXPECT_FALSE(renderer.create_bitmap(1, 1, pixel, 4));
    renderer.draw_frame(nullptr, {}, true, "text", {}, "toast");
    EXPECT_EQ(platform::headless::last_frame(empty).count, 0);
}

TEST_F(Paint, DpiScaleIsDpiOver96OrOne) {
    for (const auto& [dpi, scale] :
         {std::pair{96u, 1.0f}, {144u, 1.5f}, {192u, 2.0f}, {0u, 1.0f}}) {
        platform::headless::set_dpi(dpi);
        app.refresh_dpi();
        EXPECT_EQ(app.dpi_scale(), scale) << dpi;
    }
}

TEST_F(Paint, CaptionNamesTheFileItsTurnedSizeAndPosition) {
    auto sized = std::make_shared<DecodedImage>();  // the caption needs only the logical size
    sized->width = 4000;
    sized->height = 3000;
    auto listing = std::make_shared<Navigation::Result>();
    // 120 entries make up the total. The position shown is index + 1, so -1 reads 0 and 6 reads 7.
    listing->files.resize(120);
    struct Case {
        bool has_image;
        bool listed;
        std::int32_t index;
        std::int32_t rotation;
        const char* expected;
    };
    const Case cases[] = {
        {true, true, 6, 0, "photo.jpg (4000 x 3000)     7 / 120"},
        {true, true, 6, 1, "photo.jpg (3000 x 4000)     7 / 120"},
        {true, false, 6, 0, "photo.jpg (4000 x 3000)"},  // before the listing arrives
        {true, true, -1, 0, "photo.jpg (4000 x 3000)     0 / 120"},
        {false, true, 6, 0, "photo.jpg      7 / 120"},  // a failure: empty size part
    };
    for (const Case& c : cases) {
        app.current_path = "/pictures/holiday/photo.jpg";
        app.has_image = c.has_image;
        app.current_image = c.has_image ? sized : nullptr;
        app.file_list = listing;
        app.file_list_ready = c.listed;
        app.current_index = c.index;
        // Rotation 1 swaps the size to 3000 x 4000.
        app.rotation = c.rotation;
        EXPECT_EQ(app.caption_text(), c.expected);
    }
}

}  // namespace
