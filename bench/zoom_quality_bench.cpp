// Zooming out between half and full size: how far the drawn frame is from the exact area
// average of the picture at that size (counters mean_diff and max_diff, in 8-bit levels), for
// the quick frame drawn while a wheel zoom goes on and for the settled frame, and what each
// frame costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/renderer.h"

namespace {

constexpr int side = 512;

// Grey levels, one byte a pixel.
std::vector<std::uint8_t> checkerboard() {
    std::vector<std::uint8_t> grey(side * side);
    for (int i = 0; i < side * side; ++i) grey[i] = ((i % side) + (i / side)) % 2 == 0 ? 255 : 0;
    return grey;
}

// Rings whose frequency rises towards the edges up to one cycle per two pixels.
std::vector<std::uint8_t> zone_plate() {
    std::vector<std::uint8_t> grey(side * side);
    const double k = M_PI / side;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - side / 2.0, dy = y - side / 2.0;
            grey[y * side + x] = static_cast<std::uint8_t>(
                std::lround(127.5 + 127.5 * std::cos(k * (dx * dx + dy * dy))));
        }
    return grey;
}

// Weights of one axis, as doubles: output i covers [i * from / to, (i + 1) * from / to).
std::vector<std::vector<double>> axis(int from, int to) {
    std::vector<std::vector<double>> weights(to, std::vector<double>(from, 0.0));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i)
        for (int j = static_cast<int>(i * step); j < from && j < (i + 1) * step; ++j)
            weights[i][j] =
                (std::min(j + 1.0, (i + 1) * step) - std::max(static_cast<double>(j), i * step)) /
                step;
    return weights;
}

std::vector<double> exact_average(const std::vector<std::uint8_t>& grey, int out) {
    const auto w = axis(side, out);
    std::vector<double> rows(static_cast<std::size_t>(out) * side, 0.0);
    for (int i = 0; i < out; ++i)
        for (int y = 0; y < side; ++y)
            if (w[i][y] != 0.0)
                for (int x = 0; x < side; ++x) rows[i * side + x] += w[i][y] * grey[y * side + x];
    std::vector<double> result(static_cast<std::size_t>(out) * out, 0.0);
    for (int i = 0; i < out; ++i)
        for (int j = 0; j < out; ++j)
            for (int x = 0; x < side; ++x)
                if (w[j][x] != 0.0) result[i * out + j] += w[j][x] * rows[i * side + x];
    return result;
}

platform::BitmapHandle upload(Renderer& renderer, const std::vector<std::uint8_t>& grey) {
    std::vector<std::uint8_t> pixels(grey.size() * 4);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = grey[i];
        pixels[i * 4 + 3] = 255;
    }
    return renderer.create_bitmap(side, side, pixels.data(), side * 4);
}

// state.range(0): the zoom in hundredths; range(1): 1 for the zone plate; range(2): 1 settled.
void BM_ZoomQuality(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    const std::vector<std::uint8_t> grey = state.range(1) ? zone_plate() : checkerboard();
    Renderer renderer;
    renderer.width = renderer.height = side;
    renderer.target = platform::create_canvas_target(nullptr, side, side);
    const platform::BitmapHandle bitmap = upload(renderer, grey);
    const int out = static_cast<int>(std::floor(side * scale + 0.5f));
    ImagePlacement placement{scale, 0.0f, 0.0f, 0.0f, 0.0f, 0, state.range(2) == 0};
    const OverlayModel overlay;
    for (auto _ : state) {
        // A new picture every frame: the settled frame pays for its average each time.
        renderer.filtered = {};
        renderer.draw_frame(bitmap, placement, false, "", overlay, "");
    }
    const std::vector<double> exact = exact_average(grey, out);
    const platform::CanvasPixels frame = platform::canvas_pixels(*renderer.target);
    double sum = 0.0, worst = 0.0;
    for (int y = 0; y < out; ++y)
        for (int x = 0; x < out; ++x) {
            const double d =
                std::fabs(frame.data[y * frame.stride + x * 4 + 1] - exact[y * out + x]);
            sum += d;
            worst = std::max(worst, d);
        }
    state.counters["mean_diff"] = sum / (out * out);
    state.counters["max_diff"] = worst;
}

// One frame of a 1920 x 1080 window showing a photo-sized bitmap at range(2) hundredths,
// settled (range(3) 1: its average made afresh, in new memory when range(4) is 1, else in the
// memory of the level before) or during a wheel zoom.
void BM_ZoomFrame(benchmark::State& state) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    const float scale = static_cast<float>(state.range(2)) / 100.0f;
    Renderer renderer;
    renderer.width = 1920;
    renderer.height = 1080;
    renderer.target = platform::create_canvas_target(nullptr, 1920, 1080);
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 + (i >> 11));
    const platform::BitmapHandle bitmap = renderer.create_bitmap(w, h, pixels.data(), w * 4);
    const ImagePlacement placement{
        scale, (1920 - w * scale) * 0.5f, (1080 - h * scale) * 0.5f, 0.0f, 0.0f,
        0,     state.range(3) == 0};
    const OverlayModel overlay;
    for (auto _ : state) {
        if (state.range(4))
            renderer.filtered = {};
        else
            renderer.filtered.level = nullptr;
        renderer.draw_frame(bitmap, placement, false, "", overlay, "");
    }
}

}  // namespace

BENCHMARK(BM_ZoomFrame)
    ->ArgNames({"w", "h", "zoom", "settled", "new_memory"})
    ->ArgsProduct({{1620}, {1080}, {55, 75, 90}, {0, 1}, {0, 1}})
    ->ArgsProduct({{4000}, {3000}, {55, 75, 90}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomQuality)
    ->ArgNames({"zoom", "zone_plate", "settled"})
    ->ArgsProduct({{55, 66, 75, 90}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
