// Repaint cost of a 1920x1080 window showing a 6000x4000-logical image.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/window.h"
#include "render/renderer.h"

namespace {

constexpr std::uint32_t screen_w = 1920;
constexpr std::uint32_t screen_h = 1080;

Renderer offscreen() {
    Renderer renderer;
    renderer.width = screen_w;
    renderer.height = screen_h;
    renderer.target = platform::create_canvas_target(nullptr, screen_w, screen_h);
    return renderer;
}

platform::BitmapHandle photo(Renderer& renderer, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(i * 7);
        pixels[i + 1] = static_cast<std::uint8_t>(i >> 9);
        pixels[i + 2] = static_cast<std::uint8_t>(i >> 3);
        pixels[i + 3] = 255;
    }
    return renderer.create_bitmap(width, height, pixels.data(), width * 4);
}

ImagePlacement centred(float scale, float pan_x, float pan_y) {
    return {scale,
            (screen_w - 6000 * scale) * 0.5f + pan_x,
            (screen_h - 4000 * scale) * 0.5f + pan_y,
            6000,
            4000,
            0};
}

void draw_frames(benchmark::State& state, std::uint32_t bitmap_w, std::uint32_t bitmap_h,
                 ImagePlacement placement) {
    Renderer renderer = offscreen();
    platform::BitmapHandle bitmap = photo(renderer, bitmap_w, bitmap_h);
    const OverlayModel overlay;
    for (auto _ : state) {
        // Alternate a pixel of pan so every frame is a real repaint of a moving image.
        placement.offset_x += (state.iterations() % 2 == 0) ? 1.0f : -1.0f;
        renderer.draw_frame(bitmap, placement, false, "", overlay, "");
        benchmark::DoNotOptimize(platform::canvas_pixels(*renderer.target).data);
    }
}

// The screen-sized decode at Fit lands 1:1 on screen pixels: a row copy.
void BM_DrawFitScreenDecode(benchmark::State& state) {
    draw_frames(state, 1620, 1080, centred(0.27f, 0, 0));
}
// The full-resolution bitmap at 1:1, panned: a row copy of the visible part.
void BM_DrawActualSizeFullDecode(benchmark::State& state) {
    draw_frames(state, 6000, 4000, centred(1.0f, 100, 50));
}
// Zoomed in on the screen-sized decode: linear sampling, upscaled.
void BM_DrawZoomedScreenDecode(benchmark::State& state) {
    draw_frames(state, 1620, 1080, centred(0.6f, 0.5f, 0.5f));
}
// Zoomed out below half of the full-resolution bitmap: the high-quality path.
void BM_DrawFitFullDecode(benchmark::State& state) {
    draw_frames(state, 6000, 4000, centred(0.27f, 0, 0));
}
// Present alone, on whichever window backend the bench links.
void BM_Present(benchmark::State& state) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(screen_w) * screen_h * 4, 40);
    platform::WindowClass window_class{"RenderBench", platform::default_window_proc, {}};
    platform::register_window_class(window_class);
    platform::WindowHandle window = platform::create_window(
        "RenderBench", "bench", platform::WS_POPUP, {0, 0, screen_w, screen_h});
    if (window == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        platform::present_pixels(window, frame.data(), screen_w, screen_h, screen_w * 4,
                                 {0, 0, screen_w, screen_h});
    }
    platform::destroy_window(window);
}

}  // namespace

BENCHMARK(BM_DrawFitScreenDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawActualSizeFullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawZoomedScreenDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFitFullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Present)->Unit(benchmark::kMillisecond);
