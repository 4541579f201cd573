// Animated GIF decoding: a 480 x 270 animation of 60 frames, each a 160 x 90 patch moving over
// the picture (the usual shape of a GIF made from a screen recording), decoded with no box.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <string>
#include <vector>

#include "decode/decode_image.h"

namespace {

// The first frame covers the whole 480 x 270 screen; every later frame is one 160 x 90 patch.
constexpr int WIDTH = 480, HEIGHT = 270, PATCH_W = 160, PATCH_H = 90, FRAMES = 60;

// Writes the animation to a fixed path under /tmp and returns that path. The giflib return codes
// are not checked.
std::string write_test_animation() {
    const std::string path = "/tmp/tavrel_animation_bench.gif";
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    // Builds a 256-colour global palette in which index i maps to (i, 255 - i, i * 7) truncated to
    // a byte. For example, index 100 gives (100, 155, 188), because 700 wraps to 188.
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                      static_cast<GifByteType>(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // Asks giflib for the GIF89 header, which the graphics control extensions written below belong
    // to.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, WIDTH, HEIGHT, 8, 0, map);
    std::vector<GifPixelType> line(WIDTH);
    unsigned seed = 1;
    for (int f = 0; f < FRAMES; ++f) {
        GraphicsControlBlock gcb{};
        // No disposal leaves each frame on screen, so each patch is drawn over everything before
        // it. The delay is 4 hundredths of a second, and palette index 255 is marked transparent.
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = 4;
        gcb.TransparentColor = 255;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        // Each patch position wraps within the free room: left = f * 37 mod 320 and top = f * 23
        // mod 180. For f = 10 this gives left 50 and top 50, and a patch at left 319 still ends at
        // column 479.
        const int w = f == 0 ? WIDTH : PATCH_W, h = f == 0 ? HEIGHT : PATCH_H;
        const int left = f == 0 ? 0 : (f * 37) % (WIDTH - PATCH_W);
        const int top = f == 0 ? 0 : (f * 23) % (HEIGHT - PATCH_H);
        // The frame is not interlaced and has no local colour map, so it uses the global palette.
        EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245 + 12345;
                // The index changes every 8 x 8 block, shifts with the frame number, and gets
                // noise of 0 to 3 from the seed's top two bits. Taking the result mod 255 means
                // the transparent index 255 is never written.
                line[x] = static_cast<GifPixelType>((x / 8 + y / 8 + f + (seed >> 30)) % 255);
            }
            EGifPutLine(gif, line.data(), w);
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return path;
}

void BM_DecodeAnimation(benchmark::State& state) {
    // Being static, the file is written once per process, however many times the benchmark runs.
    static const std::string path = write_test_animation();
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    for (auto _ : state) {
        auto pixels = decode_image(factory.get(), path, 0x20000000, 0, 0, nullptr, nullptr);
        // The check passes only when `frames` holds 59 entries, one fewer than the frames written.
        if (!pixels || pixels->frames.size() + 1 != FRAMES) state.SkipWithError("not animated");
        benchmark::DoNotOptimize(pixels);
    }
    // As a rate, this counter is divided by the elapsed time: 60 frames for each iteration.
    state.counters["frames_per_s"] = benchmark::Counter(
        FRAMES * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAnimation)->Unit(benchmark::kMillisecond);

}  // namespace
