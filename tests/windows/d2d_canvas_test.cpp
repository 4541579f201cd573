// Direct2D and DirectWrite through the canvas seam: a known frame read back by pixels, and text
// that draws even where the asked-for family is not installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "platform/canvas.h"

namespace {

// Bytes are stored blue, green, red, alpha, and are returned as 0xAARRGGBB. The row is found by
// stride, not by width times four.
std::uint32_t pixel(platform::CanvasTarget& target, std::uint32_t x, std::uint32_t y) {
    const platform::CanvasPixels pixels = platform::canvas_pixels(target);
    const std::uint8_t* p = pixels.data + std::size_t{y} * pixels.stride + x * 4;
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Counts pixels whose green byte exceeds 128. White text lights green, so this measures how much
// text was drawn.
int lit_pixels(platform::CanvasTarget& target) {
    const platform::CanvasPixels pixels = platform::canvas_pixels(target);
    int lit = 0;
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        for (std::uint32_t x = 0; x < pixels.width; ++x)
            lit += pixels.data[std::size_t{y} * pixels.stride + x * 4 + 1] > 128;
    return lit;
}

TEST(D2dCanvas, KnownFrameReadsBack) {
    auto target = platform::create_canvas_target(nullptr, 20, 10);
    ASSERT_TRUE(target);
    platform::begin_draw(*target);
    platform::clear(*target, {0, 0, 0, 1});
    // Colours are RGBA floats from 0 to 1. Rectangles are left, top, right and bottom, so this
    // fills the right half red.
    platform::fill_rect(*target, {10, 0, 20, 10}, {1, 0, 0, 1});
    // The last two values translate by (2, 3), so the 2 by 2 square lands on x 2 to 4 and y 3 to
    // 5. Pixel (3, 4) is therefore blue and (1, 2) stays black.
    platform::set_transform(*target, {1, 0, 0, 1, 2, 3});
    platform::fill_rect(*target, {0, 0, 2, 2}, {0, 0, 1, 1});
    platform::end_draw(*target);
    EXPECT_EQ(pixel(*target, 0, 0), 0xFF000000u);
    EXPECT_EQ(pixel(*target, 15, 5), 0xFFFF0000u);
    EXPECT_EQ(pixel(*target, 3, 4), 0xFF0000FFu) << "moved by the transform";
    EXPECT_EQ(pixel(*target, 1, 2), 0xFF000000u);
}

TEST(D2dCanvas, TextDrawsInEveryFamilyTheProgramAsksFor) {
    // Interface text, a family no system has, and the icon font's magnifier (shapes without it).
    for (const auto& [family, text] : {std::pair<std::string_view, std::string_view>{"Segoe UI", "Tavrel"},
                                       {"No Such Family", "Tavrel"},
                                       {"Segoe MDL2 Assets", "\uE8A3"}}) {
        SCOPED_TRACE(family);
        auto target = platform::create_canvas_target(nullptr, 120, 40);
        ASSERT_TRUE(target);
        platform::begin_draw(*target);
        platform::clear(*target, {0, 0, 0, 1});
        platform::draw_text(*target, text, {family, 400, 24.0f, false}, {0, 0, 120, 40},
                            {1, 1, 1, 1});
        platform::end_draw(*target);
        // More than 20 lit pixels shows that glyphs came out, even for the family that is not
        // installed.
        EXPECT_GT(lit_pixels(*target), 20);
    }
}

// The columns of the target where some pixel is lit.
std::pair<std::uint32_t, std::uint32_t> lit_columns(platform::CanvasTarget& target) {
    const platform::CanvasPixels pixels = platform::canvas_pixels(target);
    // first starts at the width, so a frame with nothing lit returns first equal to 200.
    std::uint32_t first = pixels.width, last = 0;
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        for (std::uint32_t x = 0; x < pixels.width; ++x)
            if (pixels.data[std::size_t{y} * pixels.stride + x * 4 + 1] > 128)
                first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

// Text and the gradient are kept from frame to frame: what is drawn again elsewhere, in
// another colour or with other stops must still come out as asked.
TEST(D2dCanvas, WhatIsKeptBetweenFramesFollowsEachDraw) {
    auto target = platform::create_canvas_target(nullptr, 200, 40);
    ASSERT_TRUE(target);
    const platform::TextFormat format{"Segoe UI", 400, 20.0f, false};
    struct Frame {
        platform::RectF box;
        platform::Color colour;
    };
    // The same text is drawn full width, then in the left half, then in the right half, then in
    // red. Each frame must follow its own box and colour, not one kept from the frame before.
    for (const Frame& frame : {Frame{{0, 0, 200, 40}, {0, 1, 0, 1}}, Frame{{0, 0, 100, 40}, {0, 1, 0, 1}},
                               Frame{{100, 0, 200, 40}, {0, 1, 0, 1}}, Frame{{0, 0, 200, 40}, {1, 0, 0, 1}}}) {
        platform::begin_draw(*target);
        platform::clear(*target, {0, 0, 0, 1});
        platform::draw_text(*target, "Tavrel", format, frame.box, frame.colour);
        platform::end_draw(*target);
        const auto [first, last] = lit_columns(*target);
        // Red text has no green byte above 128, so no column counts as lit.
        if (frame.colour.g == 0) {
            EXPECT_EQ(first, 200u) << "red text has no green";
            continue;
        }
        ASSERT_LT(first, last);
        const float middle = (frame.box.left + frame.box.right) / 2;
        // The middle of the lit columns must lie within 3 pixels of the box centre, for example 50
        // for the left half.
        EXPECT_NEAR((first + last) / 2.0f, middle, 3.0f) << "centred in its own box";
    }

    const platform::GradientStop blue[] = {{0, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}}};
    const platform::GradientStop green[] = {{0, {0, 1, 0, 1}}, {1, {0, 1, 0, 1}}};
    // The stops change from blue to green, and then green repeats, so the kept gradient must
    // follow each change of stops.
    for (const auto& [stops, expected] : {std::pair{std::span<const platform::GradientStop>(blue), 0xFF0000FFu},
                                          {std::span<const platform::GradientStop>(green), 0xFF00FF00u},
                                          {std::span<const platform::GradientStop>(green), 0xFF00FF00u}}) {
        platform::begin_draw(*target);
        // No clear is needed because the gradient covers the whole 200 by 40 target.
        platform::fill_vertical_gradient(*target, {0, 0, 200, 40}, 0, 40, stops);
        platform::end_draw(*target);
        EXPECT_EQ(pixel(*target, 100, 20), expected);
    }
}

}  // namespace
