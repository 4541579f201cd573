// Canvas primitives and the filmstrip overlay on an offscreen target.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/canvas.h"
#include "render/renderer.h"
#include "support/offscreen_renderer.h"

namespace {

// A pixel as the canvas stores it, in byte order blue, green, red, alpha. The fields are ints, so
// comparisons and printed failures show numbers rather than characters.
struct Bgra {
    int b = 0, g = 0, r = 0, a = 0;
    bool operator==(const Bgra&) const = default;
};

// The clear colour of every test. 0.07 and 0.08 of 255 are 17.85 and 20.4, which the canvas stores
// as 18 and 20, hence background_px.
constexpr platform::Color background{0.07f, 0.07f, 0.08f, 1.0f};
constexpr Bgra background_px{20, 18, 18, 255};

// Reads one pixel at byte offset y * stride + x * 4 from the target's current pixels. There is no
// bounds check, so callers keep x and y inside the target.
Bgra at(platform::CanvasTarget& target, int x, int y) {
    const platform::CanvasPixels frame = platform::canvas_pixels(target);
    const std::uint8_t* p = frame.data + static_cast<std::size_t>(y) * frame.stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Builds tightly packed BGRA rows, so the stride to pass with the result is width * 4.
std::vector<std::uint8_t> solid(int width, int height, Bgra px) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(),
                      {static_cast<std::uint8_t>(px.b), static_cast<std::uint8_t>(px.g),
                       static_cast<std::uint8_t>(px.r), static_cast<std::uint8_t>(px.a)});
    }
    return pixels;
}

TEST(RenderCanvas, OneToOneBitmapLandsExactlyAndIsClippedAtTheEdges) {
    // Opaque at whole-pixel offsets takes the row copy; off-screen parts are cut, not written.
    struct Case {
        float x, y;
    };
    // Offsets: one fully inside; one hanging off the top-left, where only a 5 x 2 corner stays;
    // one off the bottom-right, where a 4 x 3 corner at 36,27 stays; and two that miss the 40 x 30
    // target entirely.
    for (const Case c : {Case{3, 4}, Case{-5, -6}, Case{36, 27}, Case{500, 500}, Case{-500, 2}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        auto target = platform::create_canvas_target(nullptr, 40, 30);
        ASSERT_TRUE(target);
        platform::begin_draw(*target);
        platform::clear(*target, background);
        const Bgra blue{200, 10, 20, 255};
        const auto pixels = solid(10, 8, blue);
        // 10 x 8 pixels with a stride of 40, exactly one row of 4-byte pixels.
        auto bitmap = platform::create_device_bitmap(pixels.data(), 10, 8, 40);
        ASSERT_TRUE(bitmap);
        // A pure translation by the case's offset at unit scale, so each bitmap pixel maps onto
        // one target pixel.
        platform::set_transform(*target, {1, 0, 0, 1, c.x, c.y});
        platform::draw_bitmap(*target, *bitmap, {0, 0, 10, 8}, 1.0f, platform::Sampling::linear);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                // The offsets are whole numbers, so this float test marks exactly the pixels the
                // bitmap covers; every other pixel must still hold the clear colour.
                const bool inside = x >= c.x && x < c.x + 10 && y >= c.y && y < c.y + 8;
                ASSERT_EQ(at(*target, x, y), inside ? blue : background_px) << x << "," << y;
            }
        }
    }
}

TEST(RenderCanvas, TranslucentPixelsBlendOverWhatIsThere) {
    auto target = platform::create_canvas_target(nullptr, 4, 1);
    platform::begin_draw(*target);
    platform::clear(*target, background);
    // Premultiplied: half-transparent red, fully transparent, opaque green, half-transparent black.
    const std::vector<std::uint8_t> pixels{0, 0,   128, 128, 0, 0, 0, 0,
                                           0, 255, 0,   255, 0, 0, 0, 128};
    auto bitmap = platform::create_device_bitmap(pixels.data(), 4, 1, 16);
    platform::draw_bitmap(*target, *bitmap, {0, 0, 4, 1}, 1.0f, platform::Sampling::linear);
    // Red 128 at alpha 128 over red 18: 128 + 18 * 127 / 255 is about 137, which equals 128 + 18 /
    // 2 within the tolerance of 1.
    EXPECT_NEAR(at(*target, 0, 0).r, 128 + 18 / 2, 1);
    // Alpha 0 leaves the background as it was, not blended towards black.
    EXPECT_EQ(at(*target, 1, 0), background_px);
    EXPECT_EQ(at(*target, 2, 0), (Bgra{0, 255, 0, 255}));
    // Black at alpha 128 over blue 20 gives 20 * 127 / 255, about 10.
    EXPECT_NEAR(at(*target, 3, 0).b, 10, 1);
}

TEST(RenderCanvas, BitmapRejectsBadSizesAndCopiesStridedRows) {
    const std::vector<std::uint8_t> row(64, 0xFF);
    EXPECT_FALSE(platform::create_device_bitmap(row.data(), 0, 1, 4));
    EXPECT_FALSE(platform::create_device_bitmap(row.data(), 4, 1, 8));  // stride shorter than a row
    // A width of 40000 is refused even with its matching stride of 40000 * 4 bytes.
    EXPECT_FALSE(platform::create_device_bitmap(row.data(), 40000, 1, 160000));

    // Two rows of one pixel with padding between them: the padding must not leak into pixel 2.
    const std::vector<std::uint8_t> padded{1, 2, 3, 255, 9, 9, 9, 9, 4, 5, 6, 255, 9, 9, 9, 9};
    // Stride 8 with width 1: each row is one pixel followed by four padding bytes of 9.
    auto bitmap = platform::create_device_bitmap(padded.data(), 1, 2, 8);
    ASSERT_TRUE(bitmap);
    auto target = platform::create_canvas_target(nullptr, 1, 2);
    platform::begin_draw(*target);
    platform::draw_bitmap(*target, *bitmap, {0, 0, 1, 2}, 1.0f, platform::Sampling::linear);
    EXPECT_EQ(at(*target, 0, 0), (Bgra{1, 2, 3, 255}));
    EXPECT_EQ(at(*target, 0, 1), (Bgra{4, 5, 6, 255}));
}

TEST(RenderCanvas, TargetNeedsBothSides) {
    EXPECT_FALSE(platform::create_canvas_target(nullptr, 0, 10));
    EXPECT_FALSE(platform::create_canvas_target(nullptr, 10, 0));
    auto target = platform::create_canvas_target(nullptr, 10, 10);
    EXPECT_FALSE(platform::resize_canvas_target(*target, 0, 10));
    // A failed resize returns false and leaves the target as it was.
    EXPECT_EQ(platform::canvas_width(*target), 10u);  // the old buffer stays
}

// Counts pixels whose red exceeds 128 in [left, right) x [top, bottom); light glyphs on the dark
// background cross that threshold.
int bright_count(platform::CanvasTarget& target, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) count += at(target, x, y).r > 128 ? 1 : 0;
    }
    return count;
}

// A visible strip over the full 400-pixel width, 100 pixels tall from top, with no cells, buttons
// or caption.
OverlayModel strip(float top) {
    OverlayModel overlay;
    overlay.visible = true;
    overlay.strip_left = 0;
    overlay.strip_top = top;
    overlay.strip_right = 400;
    overlay.strip_bottom = top + 100;
    return overlay;
}

TEST(RenderCanvas, OverlayDrawsCellsButtonsAndTheIconShapes) {
    Renderer renderer = offscreen_renderer(400, 300);
    OverlayModel overlay = strip(200);
    const auto white = solid(4, 3, {255, 255, 255, 255});
    // Cells at 20..112 and 130..222, both spanning rows 220..288; the first has no thumbnail, and
    // the second has a 4 x 3 white one and is the only cell with its last flag set.
    overlay.cells.push_back({0, 20, 220, 112, 288, nullptr, false});
    overlay.cells.push_back(
        {1, 130, 220, 222, 288, renderer.create_bitmap(4, 3, white.data(), 16), true});
    // Three buttons at x 250, 300 and 350. The first two differ only in their last flag, and the
    // background check below compares them.
    overlay.buttons.push_back({250, 20, 290, 60, "\uE76B", true, false});
    overlay.buttons.push_back({300, 20, 340, 60, "\uE8A3", true, true});
    overlay.buttons.push_back({350, 20, 390, 60, "1:1", false, false});
    // Draws with no picture, no message and no toast, so only the background and the overlay reach
    // the target.
    renderer.draw_frame(nullptr, {}, false, "", overlay, "");
    platform::CanvasTarget& target = *renderer.target;

    // Above the gradient nothing changes.
    EXPECT_EQ(at(target, 5, 150), background_px);
    // The strip darkens towards its bottom edge.
    EXPECT_LT(at(target, 5, 295).g, at(target, 5, 200).g);
    // Placeholder: white at 0.10 over the darkened strip.
    EXPECT_GT(at(target, 66, 254).g, at(target, 5, 254).g);
    // The current cell's thumbnail keeps its 4:3 shape inside the cell grown by 5: 102 x 78 -> 102
    // x 76.5.
    EXPECT_EQ(at(target, 176, 254), (Bgra{255, 255, 255, 255}));
    // Its outline sits on the grown rectangle, 5 pixels outside the cell.
    EXPECT_GT(at(target, 176, 215).g, 200);
    // Every glyph is drawn, the icon-font ones as shapes where the font lacks them.
    EXPECT_GT(bright_count(target, 252, 22, 288, 58), 5);
    EXPECT_GT(bright_count(target, 302, 22, 338, 58), 5);
    EXPECT_GT(bright_count(target, 352, 22, 388, 58), 5);
    // Hovered and plain buttons have different backgrounds.
    EXPECT_NE(at(target, 304, 40), at(target, 254, 40));
}

TEST(RenderCanvas, CaptionNeedsRoomAboveTheStrip) {
    struct Case {
        float strip_top;
        bool drawn;
    };
    // With the strip top at 100, the 27 rows above it are free. At 25, the max below cuts the band
    // to rows 0..24, and those must stay dark.
    for (const Case c : {Case{100, true}, Case{25, false}}) {
        SCOPED_TRACE(c.strip_top);
        Renderer renderer = offscreen_renderer(400, 300);
        OverlayModel overlay = strip(c.strip_top);
        overlay.caption = "photo.jpg (4000 x 3000)     7 / 120";
        renderer.draw_frame(nullptr, {}, false, "", overlay, "");
        // The caption is looked for in the band of up to 27 rows right above the strip.
        const int top = std::max(0, static_cast<int>(c.strip_top) - 27);
        EXPECT_EQ(bright_count(*renderer.target, 0, top, 400, static_cast<int>(c.strip_top)) > 20,
                  c.drawn);
    }
}

}  // namespace
