// Whole frames drawn by the Renderer into an offscreen canvas, checked pixel by pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "support/offscreen_renderer.h"

namespace {

// A colour with the alpha dropped, in red, green, blue order, so expected values read like
// ordinary colours.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// The canvas clear colour in RGB order; it is background_px of the canvas tests with blue and red
// put back in place.
constexpr Rgb background{18, 18, 20};
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};

// The canvas holds BGRA bytes, so red is byte 2 and blue is byte 0.
Rgb pixel(const platform::CanvasPixels& frame, int x, int y) {
    const std::uint8_t* p = frame.data + static_cast<std::size_t>(y) * frame.stride + x * 4;
    return {p[2], p[1], p[0]};
}

// One read of the back buffer: on Direct2D each read copies the whole frame.
Rgb pixel(Renderer& renderer, int x, int y) {
    return pixel(platform::canvas_pixels(*renderer.target), x, y);
}

// Bright text pixels inside the rectangle [left, right) x [top, bottom).
struct TextBox {
    // top starts below any row and bottom above any, so after a scan with no hits count is 0 and
    // top > bottom. bottom is the last bright row, inclusive.
    int count = 0;
    int top = 1 << 30;
    int bottom = -1;
};
// Treats red above 128 as text ink, and takes one copy of the frame for the whole rectangle
// instead of one per pixel.
TextBox bright_pixels(Renderer& renderer, int left, int top, int right, int bottom) {
    TextBox box;
    const platform::CanvasPixels frame = platform::canvas_pixels(*renderer.target);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (pixel(frame, x, y).r > 128) {
                ++box.count;
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// Opaque BGRA: red, with a green square in the top-left corner to follow the turn.
std::vector<std::uint8_t> marked_image(int width, int height, int mark) {
    // mark is the side of the green corner square in bitmap pixels. Every pixel is opaque, so
    // premultiplied and straight values agree.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool marked = x < mark && y < mark;
            p[0] = 0;
            p[1] = marked ? 255 : 0;
            p[2] = marked ? 0 : 255;
            p[3] = 255;
        }
    }
    return pixels;
}

// Draws one frame with a default overlay except for its scale; message and toast stay off unless
// passed.
void draw(Renderer& renderer, const platform::BitmapHandle& bitmap, const ImagePlacement& placement,
          bool show_message = false, const std::string& message = "", float s = 1.0f,
          const std::string& toast = "") {
    OverlayModel overlay;
    overlay.scale = s;
    renderer.draw_frame(bitmap, placement, show_message, message, overlay, toast);
}

TEST(RenderFrame, ImageCoversTheTurnedRectangleWithTheCornerWhereTheTurnPutsIt) {
    struct Case {
        int bitmap_w, bitmap_h;
        float logical_w, logical_h;
        std::int32_t rotation;
        int left, top, right, bottom;  // expected covered client rectangle
        int mark_x, mark_y;            // a pixel that must show the image's top-left corner
    };
    // A placement is scale, x, y, logical width, logical height and rotation in quarter turns.
    // Rotation 1 shows the 400 x 300 image as 300 x 400 at 10,20 with its green corner top-right;
    // 2 puts it bottom-right, 3 and -1 bottom-left, while 4 and 5 repeat 0 and 1.
    const Case cases[] = {
        {400, 300, 400, 300, 1, 10, 20, 310, 420, 305, 25},
        {400, 300, 0, 0, 1, 10, 20, 310, 420, 305, 25},      // 0 means the bitmap's own size
        {200, 150, 400, 300, 1, 10, 20, 310, 420, 305, 25},  // stretched over the logical size
        {400, 300, 400, 300, 0, 10, 20, 410, 320, 15, 25},
        {400, 300, 400, 300, 4, 10, 20, 410, 320, 15, 25},
        {400, 300, 400, 300, 2, 10, 20, 410, 320, 405, 315},
        {400, 300, 400, 300, 3, 10, 20, 310, 420, 15, 415},
        {400, 300, 400, 300, -1, 10, 20, 310, 420, 15, 415},
        {400, 300, 400, 300, 5, 10, 20, 310, 420, 305, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " bitmap " << c.bitmap_w
                                        << " logical " << c.logical_w);
        Renderer renderer = offscreen_renderer(450, 450);
        const std::vector<std::uint8_t> pixels =
            marked_image(c.bitmap_w, c.bitmap_h, c.bitmap_w / 10);
        platform::BitmapHandle bitmap = renderer.create_bitmap(
            c.bitmap_w, c.bitmap_h, pixels.data(), static_cast<std::uint32_t>(c.bitmap_w * 4));
        ASSERT_TRUE(bitmap);
        // Scale 1 at 10,20 keeps the covered rectangle equal to the turned logical size.
        draw(renderer, bitmap, {1.0f, 10.0f, 20.0f, c.logical_w, c.logical_h, c.rotation});

        EXPECT_EQ(pixel(renderer, c.mark_x, c.mark_y), green);
        // The centre lies well away from the mark in every case, so it must show the red body.
        const int mid_x = (c.left + c.right) / 2;
        const int mid_y = (c.top + c.bottom) / 2;
        EXPECT_EQ(pixel(renderer, mid_x, mid_y), red);
        // Edges are exact: the first and last covered pixels are image, their neighbours are not.
        EXPECT_NE(pixel(renderer, c.left, mid_y), background);
        EXPECT_NE(pixel(renderer, c.right - 1, mid_y), background);
        EXPECT_NE(pixel(renderer, mid_x, c.top), background);
        EXPECT_NE(pixel(renderer, mid_x, c.bottom - 1), background);
        EXPECT_EQ(pixel(renderer, c.left - 1, mid_y), background);
        EXPECT_EQ(pixel(renderer, c.right, mid_y), background);
        EXPECT_EQ(pixel(renderer, mid_x, c.top - 1), background);
        EXPECT_EQ(pixel(renderer, mid_x, c.bottom), background);
    }
}

// A reduced decode is made to the fitted size, but the float fit scale misses that size by a
// fraction of a pixel: drawn as it comes, every pixel would be resampled and blurred.
TEST(RenderFrame, BitmapLandingOneToOneIsDrawnPixelForPixel) {
    struct Case {
        int bitmap_w, bitmap_h;
        ImagePlacement placement;
        int left, top;  // where the bitmap's top-left pixel must land
        std::uint8_t alpha;
    };
    // Offsets are rounded to the nearest pixel: 10.5,20.5 lands at 11,21 and 10.3,20.7 at 10,21.
    // 2001 * 0.6396802 is about 1280 and 1001 * 0.6396802 is 640.32, so the 1280 x 640 decode
    // drawn at 0,80 must be copied unscaled.
    const Case cases[] = {
        {3, 3, {1.0f, 10.5f, 20.5f, 3.0f, 3.0f, 0}, 11, 21, 255},  // full size at scale 1
        {3, 3, {1.0f, 10.5f, 20.5f, 0.0f, 0.0f, 0}, 11, 21, 128},  // translucent too
        // Screen-sized decodes: 5 x 3 from 501 x 301 at 0.00998 (5.0 x 3.004 on screen).
        {5, 3, {0.00998f, 10.3f, 20.7f, 501.0f, 301.0f, 0}, 10, 21, 255},
        {5, 3, {0.00998f, 10.3f, 20.7f, 501.0f, 301.0f, 1}, 10, 21, 255},  // turned: 3 x 5
        // 2001 x 1001 fitted into 1280 x 800: 1280 x 640.32 on screen, decoded to 1280 x 640.
        {1280, 640, {0.6396802f, 0.0f, 79.84f, 2001.0f, 1001.0f, 0}, 0, 80, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitmap_w << "x" << c.bitmap_h << " rotation "
                                        << c.placement.rotation << " alpha " << int{c.alpha});
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < c.bitmap_h; ++y) {
            for (int x = 0; x < c.bitmap_w; ++x) {
                // Premultiplied: white at the given alpha, or opaque black.
                const std::uint8_t v = (x + y) % 2 == 0 ? c.alpha : 0;
                pixels.insert(pixels.end(),
                              {v, v, v, (x + y) % 2 == 0 ? c.alpha : std::uint8_t{255}});
            }
        }
        Renderer renderer = offscreen_renderer(1300, 800);
        platform::BitmapHandle bitmap = renderer.create_bitmap(
            c.bitmap_w, c.bitmap_h, pixels.data(), static_cast<std::uint32_t>(c.bitmap_w * 4));
        ASSERT_TRUE(bitmap);
        draw(renderer, bitmap, c.placement);
        // Odd rotations swap the shown width and height, so 5 x 3 appears as 3 x 5.
        const bool turned = c.placement.rotation % 2 == 1;
        const int shown_w = turned ? c.bitmap_h : c.bitmap_w;
        const int shown_h = turned ? c.bitmap_w : c.bitmap_h;
        // Odd sides keep the checkerboard's parity through a quarter turn.
        const int white = c.alpha + (255 - c.alpha) * background.r / 255;
        int wrong = 0;
        const platform::CanvasPixels frame = platform::canvas_pixels(*renderer.target);
        // The scan covers the shown rectangle plus a one-pixel ring, clamped at 0, so an edge that
        // is shifted or blurred shows up as a wrong pixel on either side.
        for (int y = std::max(c.top - 1, 0); y <= c.top + shown_h; ++y) {
            for (int x = std::max(c.left - 1, 0); x <= c.left + shown_w; ++x) {
                const bool inside =
                    x >= c.left && x < c.left + shown_w && y >= c.top && y < c.top + shown_h;
                const Rgb expected =
                    !inside ? background
                    : ((x - c.left) + (y - c.top)) % 2 == 0
                        ? Rgb{white, white, c.alpha + (255 - c.alpha) * background.b / 255}
                        : Rgb{0, 0, 0};
                const Rgb seen = pixel(frame, x, y);
                // Red and blue are compared within 1. The failure messages stop after the first
                // three wrong pixels, while the count keeps going.
                if (std::abs(seen.r - expected.r) > 1 || std::abs(seen.b - expected.b) > 1) {
                    if (wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << " is " << seen.r;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(RenderFrame, HighQualitySamplingOnlyBelowHalfTheBitmapSize) {
    struct Case {
        float bitmap_w, logical_w, scale;
        bool high_quality;
    };
    // The shown width is logical_w * scale, for example 6000 * 0.2 = 1200. High quality is
    // expected only when that is strictly below half of bitmap_w.
    const Case cases[] = {
        {1620, 6000, 0.2f, false},  // 810 < 1200: screen-sized decode, linear
        {6000, 6000, 0.2f, true},   // 3000 > 1200
        {1000, 1000, 0.5f, false},  // exactly half is not less than half
        {1000, 1000, 0.49f, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wants_high_quality(c.bitmap_w, c.logical_w, c.scale), c.high_quality)
            << c.bitmap_w << " " << c.logical_w << " " << c.scale;
    }
}

TEST(RenderFrame, FineDetailShrunkBelowHalfIsAveragedNotAliased) {
    // A one-pixel checkerboard: averaged it is an even grey; point-like sampling keeps extremes.
    constexpr int size = 400;
    std::vector<std::uint8_t> pixels(size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    // Draws the 400-pixel checkerboard at scale and returns the spread between the darkest and
    // lightest green, 4 pixels in from each edge to skip edge blending. The seventh placement
    // field marks a wheel zoom in progress.
    auto spread = [&](float scale, bool zooming = false) {
        Renderer renderer = offscreen_renderer(300, 300);
        platform::BitmapHandle bitmap = renderer.create_bitmap(size, size, pixels.data(), size * 4);
        draw(renderer, bitmap, {scale, 0.0f, 0.0f, 0.0f, 0.0f, 0, zooming});
        int low = 255;
        int high = 0;
        // At 0.3 the image covers 120 pixels, so rows and columns 4 through 115 are examined.
        const int inner = static_cast<int>(size * scale) - 4;
        for (int y = 4; y < inner; ++y) {
            for (int x = 4; x < inner; ++x) {
                low = std::min(low, pixel(renderer, x, y).g);
                high = std::max(high, pixel(renderer, x, y).g);
            }
        }
        return high - low;
    };
    EXPECT_LT(spread(0.3f), 40);          // high quality
    EXPECT_GT(spread(0.55f, true), 100);  // linear while a wheel zoom goes on, just above half
    EXPECT_LT(spread(0.55f), 40);         // settled: from the area average
}

// The exact area average of a grey picture (one byte a pixel) at out_w x out_h, in doubles.
std::vector<double> area_average(const std::vector<std::uint8_t>& grey, int w, int h, int out_w,
                                 int out_h) {
    // weights[i][j]: how much of source pixel j output pixel i covers, over its own width.
    const auto axis = [](int from, int to) {
        // The footprint of output i is [i * step, (i + 1) * step) in source pixels. Its overlap
        // with source pixel [j, j + 1), divided by step, makes each output's weights sum to 1. For
        // 120 to 66, step is about 1.818, so output 0 takes 0.55 of pixel 0 and 0.45 of pixel 1.
        std::vector<std::vector<double>> weights(to, std::vector<double>(from, 0.0));
        const double step = static_cast<double>(from) / to;
        for (int i = 0; i < to; ++i)
            for (int j = 0; j < from; ++j)
                weights[i][j] = std::max(0.0, std::min(j + 1.0, (i + 1) * step) -
                                                  std::max(static_cast<double>(j), i * step)) /
                                step;
        return weights;
    };
    // The weights are separable: each output sums source pixels weighted by the product of their
    // row and column weights.
    const auto wx = axis(w, out_w), wy = axis(h, out_h);
    std::vector<double> out(static_cast<std::size_t>(out_w) * out_h, 0.0);
    for (int i = 0; i < out_h; ++i)
        for (int j = 0; j < out_w; ++j)
            for (int y = 0; y < h; ++y) {
                // Most source rows lie outside an output's footprint; skipping them keeps the four
                // nested loops cheap.
                if (wy[i][y] == 0.0) continue;
                for (int x = 0; x < w; ++x)
                    out[static_cast<std::size_t>(i) * out_w + j] +=
                        wy[i][y] * wx[j][x] * grey[static_cast<std::size_t>(y) * w + x];
            }
    return out;
}

// Between half and full size a one-pixel checkerboard is the worst case of linear sampling
// (moiré bands from black to white); the settled frame must match the exact average closely.
TEST(RenderFrame, SettledZoomBetweenHalfAndFullSizeIsTheAreaAverage) {
    constexpr int w = 120, h = 90;
    // grey holds the one-byte reference, and pixels holds the same checkerboard as opaque BGRA for
    // the renderer.
    std::vector<std::uint8_t> grey(w * h), pixels(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        grey[i] = ((i % w) + (i / w)) % 2 == 0 ? 255 : 0;
        pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = grey[i];
        pixels[i * 4 + 3] = 255;
    }
    // The placement leaves out the zoom field, so each draw is a settled frame.
    for (const float scale : {0.55f, 0.66f, 0.75f, 0.9f}) {
        SCOPED_TRACE(scale);
        Renderer renderer = offscreen_renderer(200, 150);
        const platform::BitmapHandle bitmap = renderer.create_bitmap(w, h, pixels.data(), w * 4);
        draw(renderer, bitmap, {scale, 10.0f, 20.0f, 0.0f, 0.0f, 0});
        // The output size rounded to nearest: 90 * 0.55 = 49.5 becomes 50 rows, and 120 * 0.55
        // gives 66 columns.
        const int out_w = static_cast<int>(std::floor(w * scale + 0.5f));
        const int out_h = static_cast<int>(std::floor(h * scale + 0.5f));
        const std::vector<double> exact = area_average(grey, w, h, out_w, out_h);
        const platform::CanvasPixels frame = platform::canvas_pixels(*renderer.target);
        double worst = 0.0;
        for (int y = 0; y < out_h; ++y)
            for (int x = 0; x < out_w; ++x)
                worst = std::max(worst, std::fabs(pixel(frame, 10 + x, 20 + y).g -
                                                  exact[static_cast<std::size_t>(y) * out_w + x]));
        EXPECT_LE(worst, 2.0);
    }
}

TEST(RenderFrame, BackgroundIsTheDarkGreyAndMessageIsCentredInsideItsMargins) {
    Renderer renderer = offscreen_renderer(400, 300);
    draw(renderer, nullptr, {}, true, "Cannot open this file");
    EXPECT_EQ(pixel(renderer, 0, 0), background);
    EXPECT_EQ(pixel(renderer, 399, 299), background);
    // The rectangle leaves a 24-pixel margin on each side; the last two checks require the bands
    // above and below it to stay free of ink.
    const TextBox inside = bright_pixels(renderer, 24, 24, 376, 276);
    EXPECT_GT(inside.count, 20);
    // Centred vertically: the text straddles the middle row.
    EXPECT_LT(inside.top, 150);
    EXPECT_GT(inside.bottom, 150);
    EXPECT_EQ(bright_pixels(renderer, 0, 0, 400, 24).count, 0);
    EXPECT_EQ(bright_pixels(renderer, 0, 276, 400, 300).count, 0);
}

TEST(RenderFrame, LongMessageWrapsWithinTheMargins) {
    Renderer renderer = offscreen_renderer(200, 300);
    draw(renderer, nullptr, {}, true,
         "A failure text that is far too long for one line of a narrow window");
    const TextBox inside = bright_pixels(renderer, 24, 24, 176, 276);
    // top and bottom are both inclusive ink rows, and a spread above 30 pixels needs more than a
    // single line at scale 1.
    EXPECT_GT(inside.bottom - inside.top, 30);  // several lines
    EXPECT_EQ(bright_pixels(renderer, 0, 0, 24, 300).count, 0);
    EXPECT_EQ(bright_pixels(renderer, 176, 0, 200, 300).count, 0);
}

// A Latin-1 file name in the failure text: drawn, and no warning at every paint.
TEST(RenderFrame, PathThatIsNotUtf8IsDrawnQuietly) {
    Renderer renderer = offscreen_renderer(400, 300);
    // Captures what the renderer writes to standard error during one draw, which must be nothing.
    testing::internal::CaptureStderr();
    // The byte 0xE9 followed by a dot is not valid UTF-8; the text must still be drawn with
    // visible ink.
    draw(renderer, nullptr, {}, true, "Cannot display this image.\n/pics/caf\xE9.jpg");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings, "");
    EXPECT_GT(bright_pixels(renderer, 24, 24, 376, 276).count, 20);
}

TEST(RenderFrame, MessageSizeFollowsTheOverlayScaleEvenWhenTheStripIsHidden) {
    Renderer small = offscreen_renderer(400, 300);
    draw(small, nullptr, {}, true, "Hg", 1.0f);
    Renderer large = offscreen_renderer(400, 300);
    draw(large, nullptr, {}, true, "Hg", 2.0f);
    const TextBox a = bright_pixels(small, 0, 0, 400, 300);
    const TextBox b = bright_pixels(large, 0, 0, 400, 300);
    // "Hg" reaches from ascender to descender, so its ink height follows the font size; at overlay
    // scale 2 it should be about twice the height at 1.
    const double ratio = static_cast<double>(b.bottom - b.top) / (a.bottom - a.top);
    EXPECT_NEAR(ratio, 2.0, 0.3);
}

TEST(RenderFrame, ToastIsAPanelBoxCentredBelowTheTopEdge) {
    for (const float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        Renderer renderer = offscreen_renderer(600, 300);
        draw(renderer, nullptr, {}, false, "", s, "Copied");
        // The toast panel is 200 * s wide and centred, from 48 * s to 88 * s. At s = 1 that is
        // 200..400 x 48..88, with mid row 68.
        const int left = static_cast<int>((600 - 200 * s) / 2);
        const int right = left + static_cast<int>(200 * s);
        const int top = static_cast<int>(48 * s);
        const int bottom = static_cast<int>(88 * s);
        const int mid_y = (top + bottom) / 2;
        // Panel 0.10, 0.10, 0.12 at 0.72 over the background.
        const Rgb panel = pixel(renderer, left + 2, mid_y);
        // 0.10 * 255 = 25.5 at 0.72 over red 18 gives 25.5 * 0.72 + 18 * 0.28, about 23.4. For
        // blue, 30.6 * 0.72 + 20 * 0.28 is about 27.6.
        EXPECT_NEAR(panel.r, 23, 1);
        EXPECT_NEAR(panel.b, 28, 1);
        EXPECT_EQ(pixel(renderer, left - 1, mid_y), background);
        EXPECT_EQ(pixel(renderer, right, mid_y), background);
        EXPECT_EQ(pixel(renderer, (left + right) / 2, top - 1), background);
        EXPECT_EQ(pixel(renderer, (left + right) / 2, bottom), background);
        EXPECT_GT(bright_pixels(renderer, left, top, right, bottom).count, 10);
    }
}

TEST(RenderFrame, EmptyToastDrawsNothing) {
    Renderer renderer = offscreen_renderer(400, 200);
    draw(renderer, nullptr, {}, false, "", 1.0f, "");
    // The centre of where a scale-1 toast would sit in a 400-wide window, a point just inside its
    // left edge, and a corner.
    for (const auto& [x, y] : {std::pair{200, 68}, {105, 68}, {0, 0}}) {
        EXPECT_EQ(pixel(renderer, x, y), background);
    }
}

TEST(RenderFrame, WithoutTargetNothingIsMadeOrDrawn) {
    Renderer renderer;
    // A default Renderer has been given no window, and resizing it does not create a target.
    renderer.resize(0, 300);  // no window and no size: still no target
    EXPECT_FALSE(renderer.target);
    const std::uint8_t pixel_bytes[4] = {0, 0, 255, 255};
    EXPECT_FALSE(renderer.create_bitmap(1, 1, pixel_bytes, 4));
    // Drawing without a target returns quietly; nothing else is checked here.
    draw(renderer, nullptr, {}, true, "text", 1.0f, "toast");

    Renderer ready = offscreen_renderer(10, 10);
    // With a target, a zero width and a null pixel pointer are each refused, while one opaque red
    // pixel is accepted.
    EXPECT_FALSE(ready.create_bitmap(0, 1, pixel_bytes, 4));
    EXPECT_FALSE(ready.create_bitmap(1, 1, nullptr, 4));
    EXPECT_TRUE(ready.create_bitmap(1, 1, pixel_bytes, 4));
}

TEST(RenderFrame, ResizeMakesTheBufferTheNewSize) {
    Renderer renderer = offscreen_renderer(100, 80);
    renderer.resize(300, 200);
    EXPECT_EQ(platform::canvas_width(*renderer.target), 300u);
    EXPECT_EQ(platform::canvas_height(*renderer.target), 200u);
    draw(renderer, nullptr, {}, false, "", 1.0f, "");
    // The new bottom-right pixel is painted, so the frame covers the whole new buffer.
    EXPECT_EQ(pixel(renderer, 299, 199), background);
}

// Frames may send only what changed over a window of plain background: whatever the sequence,
// the window must end up showing every pixel of the frame just drawn.
TEST(RenderFrame, TheWindowShowsEachWholeFrameWhateverReachedIt) {
    // Resets the headless platform's state, so window classes and frames from other tests do not
    // carry over.
    platform::headless::reset();
    ASSERT_TRUE(platform::register_window_class({"FrameWindow", platform::default_window_proc, {}}));
    platform::WindowHandle window =
        platform::create_window("FrameWindow", "t", platform::WS_POPUP, {0, 0, 320, 240});
    ASSERT_NE(window, nullptr);
    Renderer renderer;
    ASSERT_TRUE(renderer.init(window));
    const std::vector<std::uint8_t> pixels = marked_image(100, 60, 10);
    platform::BitmapHandle bitmap = renderer.create_bitmap(100, 60, pixels.data(), 400);
    ASSERT_TRUE(bitmap);

    struct Step {
        const char* what;
        bool picture;
        ImagePlacement placement;
        const char* message;
        const char* toast;
    };
    // Each step differs from the one before in where ink lies, so any part the window kept from an
    // earlier frame would show up as differing rows.
    const Step steps[] = {
        {"background only", false, {}, "", ""},
        {"picture", true, {1.0f, 110.0f, 90.0f, 0.0f, 0.0f, 0}, "", ""},
        {"picture moved", true, {1.0f, 20.0f, 30.0f, 0.0f, 0.0f, 0}, "", ""},
        {"background again", false, {}, "", ""},
        {"turned and scaled picture", true, {1.7f, 200.0f, 60.0f, 0.0f, 0.0f, 1}, "", ""},
        {"background again", false, {}, "", ""},
        {"message", false, {}, "Cannot open this file", ""},
        {"background again", false, {}, "", ""},
        {"picture with a toast", true, {0.5f, 150.0f, 150.0f, 0.0f, 0.0f, 2}, "", "Copied"},
        {"picture moved again", true, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0}, "", ""},
    };
    int presented = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        OverlayModel overlay;
        overlay.scale = 1.0f;
        // A step shows a message only when its text is non-empty.
        renderer.draw_frame(step.picture ? bitmap : nullptr, step.placement, *step.message != 0,
                            step.message, overlay, step.toast);
        const platform::headless::Frame shown = platform::headless::last_frame(window);
        // Each draw_frame presents once, so the window's frame count goes up by one per step.
        EXPECT_EQ(shown.count, ++presented);
        const platform::CanvasPixels drawn = platform::canvas_pixels(*renderer.target);
        ASSERT_EQ(shown.width, static_cast<int>(drawn.width));
        ASSERT_EQ(shown.height, static_cast<int>(drawn.height));
        int wrong = 0;
        for (std::uint32_t y = 0; y < drawn.height; ++y) {
            // The shown frame is packed at width * 4 bytes a row, while the canvas has its own
            // stride, so the rows are compared one at a time.
            wrong += std::memcmp(&shown.bytes[y * drawn.width * 4], drawn.data + y * drawn.stride,
                                 drawn.width * 4) != 0;
        }
        EXPECT_EQ(wrong, 0) << "rows that differ from the frame";
    }
    // The renderer is emptied before its window is destroyed, and the headless state is reset last
    // for the tests that follow.
    renderer = Renderer{};
    platform::destroy_window(window);
    platform::headless::reset();
}

}  // namespace

// The current cell's frame grows past the cell; at the window's bottom edge (the screen's, in an
// immersive window) it stays whole, with a few pixels to spare.
TEST(RenderFrame, CurrentCellFrameKeepsClearOfTheBottomEdge) {
    // At s = 1 the strip spans rows 320..400 and the current cell spans 326..394 over x 254..346;
    // rows 397..399 must stay dark.
    for (const float s : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(s);
        const int height = 400;
        Renderer renderer = offscreen_renderer(600, height);
        OverlayModel overlay;
        overlay.scale = s;
        overlay.visible = true;
        overlay.strip_top = height - 80 * s;
        overlay.strip_right = 600;
        overlay.strip_bottom = height;
        const float top = overlay.strip_top + 6 * s;
        overlay.cells.push_back({0, 254, top, 254 + 92 * s, top + 68 * s, nullptr, true});
        renderer.draw_frame(nullptr, {}, false, "", overlay, "");
        // A clearance of 3 * s rows above the bottom, truncated: 3, 4 and 6.
        const int clear = static_cast<int>(3 * s);
        EXPECT_EQ(bright_pixels(renderer, 200, height - clear, 400, height).count, 0);
        // The frame's bottom line, right above the clearance.
        const TextBox line =
            bright_pixels(renderer, 300, height - clear - static_cast<int>(4 * s) - 1, 301, height);
        EXPECT_GT(line.count, 0);
    }
}

TEST(RenderFrame, PanelRowsStartAtTheirLeftEdgeInsideAPanelBox) {
    Renderer renderer = offscreen_renderer(800, 600);
    OverlayModel overlay;
    overlay.panel_label_width = 110;
    overlay.panel_value_width = 330;
    // Without panel_rows nothing of the panel is drawn, even with both widths set.
    renderer.draw_frame(nullptr, {}, false, "", overlay, "");
    EXPECT_EQ(pixel(renderer, 20, 20), background) << "no rows, no panel";

    overlay.panel_rows = {{"Name", "a.jpg"}, {"Position", "1 / 3"}};
    renderer.draw_frame(nullptr, {}, false, "", overlay, "");
    // The test recomputes the layout with the same row count, widths, place, window size and scale
    // 1, and expects the renderer to have drawn there.
    const PanelLayout layout = layout_panel(2, 110, 330, PanelPlace::top_left, 800, 600, 1);
    const Rgb panel = pixel(renderer, static_cast<int>(layout.box.left) + 4,
                            static_cast<int>(layout.box.bottom) - 4);
    // The same 23 as the toast panel, sampled 4 pixels inside the box's bottom-left corner.
    EXPECT_NEAR(panel.r, 23, 1);
    EXPECT_EQ(pixel(renderer, static_cast<int>(layout.box.right) + 1, 20), background);
    // Leading alignment: the value's first ink lies within a few pixels of its rectangle's left.
    const platform::RectF value = layout.rows[0].value;
    const platform::CanvasPixels frame = platform::canvas_pixels(*renderer.target);
    int first_x = 1 << 30;
    // The scan starts 2 pixels left of the value rectangle, so ink just outside it is found too;
    // the first ink must fall in [left - 1, left + 4).
    for (int y = static_cast<int>(value.top); y < static_cast<int>(value.bottom); ++y)
        for (int x = static_cast<int>(value.left) - 2; x < static_cast<int>(value.right); ++x)
            if (pixel(frame, x, y).r > 128) first_x = std::min(first_x, x);
    EXPECT_LT(first_x, static_cast<int>(value.left) + 4);
    EXPECT_GE(first_x, static_cast<int>(value.left) - 1);
}
