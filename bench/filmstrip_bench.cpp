// Cost of the strip on a hover repaint: the layout alone, and a 1920x1080 frame with the strip
// of 11 thumbnails and 7 buttons drawn over the picture.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/window.h"
#include "render/filmstrip.h"
#include "render/renderer.h"

namespace {

// The frames are drawn on a full-HD screen.
constexpr std::uint32_t screen_w = 1920;
constexpr std::uint32_t screen_h = 1080;

// Returns a uniform mid-grey BGRA bitmap with no row padding: the stride is width * 4.
platform::BitmapHandle grey(Renderer& renderer, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 128);
    return renderer.create_bitmap(width, height, pixels.data(), width * 4);
}

// Times only the strip's layout; nothing is drawn.
void BM_FilmstripLayout(benchmark::State& state) {
    Filmstrip strip;
    std::int32_t current = 0;
    for (auto _ : state) {
        strip.layout(screen_w, screen_h, 1.0f, 1000, current);
        // The current index moves on each iteration and wraps at 1000, so consecutive layouts are
        // centred on different positions.
        current = (current + 1) % 1000;
        benchmark::DoNotOptimize(strip.cells.data());
    }
}
BENCHMARK(BM_FilmstripLayout);

void BM_FrameWithStrip(benchmark::State& state) {
    Renderer renderer;
    renderer.width = screen_w;
    renderer.height = screen_h;
    // Draws into an off-screen canvas of the screen's size instead of a window.
    renderer.target = platform::create_canvas_target(nullptr, screen_w, screen_h);
    platform::BitmapHandle picture = grey(renderer, 1620, 1080);
    platform::BitmapHandle thumb = grey(renderer, 91, 68);
    // The 150 is (1920 - 1620) / 2, which centres the 1620-wide picture horizontally.
    const ImagePlacement placement{1.0f, 150.0f, 0.0f, 1620, 1080, 0};

    Filmstrip strip;
    // Lays out the strip for item 50 of 100, so it shows cells on both sides of the current one.
    strip.layout(screen_w, screen_h, 1.0f, 100, 50);
    OverlayModel overlay;
    overlay.visible = true;
    overlay.strip_top = strip.strip_top;
    overlay.strip_right = strip.strip_right;
    overlay.strip_bottom = strip.strip_bottom;
    // The overlay takes the layout's geometry. Every cell shares the one grey thumbnail, so the
    // benchmark measures drawing, not thumbnail variety.
    for (const FilmstripCell& c : strip.cells)
        overlay.cells.push_back({c.index, c.left, c.top, c.right, c.bottom, thumb, c.current});
    for (const ToolbarButton& b : strip.buttons)
        overlay.buttons.push_back({b.left, b.top, b.right, b.bottom, b.glyph, b.icon_font, false});
    // The caption is plain text drawn with the strip; no file is read.
    overlay.caption = "IMG_0051.jpg (6000 x 4000)     51 / 100";

    for (auto _ : state) {
        renderer.draw_frame(picture, placement, false, "", overlay, "");
        // Reading the canvas pixels keeps the draw from being optimised away.
        benchmark::DoNotOptimize(platform::canvas_pixels(*renderer.target).data);
    }
}
BENCHMARK(BM_FrameWithStrip)->Unit(benchmark::kMillisecond);

// This is the baseline: the same picture and placement with an empty overlay, so the gap to
// BM_FrameWithStrip is the strip's cost.
void BM_FrameWithoutStrip(benchmark::State& state) {
    Renderer renderer;
    renderer.width = screen_w;
    renderer.height = screen_h;
    renderer.target = platform::create_canvas_target(nullptr, screen_w, screen_h);
    platform::BitmapHandle picture = grey(renderer, 1620, 1080);
    const ImagePlacement placement{1.0f, 150.0f, 0.0f, 1620, 1080, 0};
    const OverlayModel overlay;
    for (auto _ : state) {
        renderer.draw_frame(picture, placement, false, "", overlay, "");
        benchmark::DoNotOptimize(platform::canvas_pixels(*renderer.target).data);
    }
}
BENCHMARK(BM_FrameWithoutStrip)->Unit(benchmark::kMillisecond);

}  // namespace
