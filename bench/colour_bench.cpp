// Colour conversion cost: Display P3 to sRGB on a 1620 x 1080 picture (a 6000 x 4000 photo
// decoded into a 1920 x 1080 box), making a transform, and the first-picture decode of a
// P3-tagged photo against the same photo without its profile.
//
// TAVREL_BENCH_JPEG names an untagged photo; without it a 6000 x 4000 test photo is written.

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/colour_conversion.h"
#include "decode/decode_image.h"
#include "support/bench_photo.h"

namespace {

// Describes Display P3 by numbers rather than ICC bytes: the D65 white point, then the red, green
// and blue xy primaries, with the sRGB tone curve.
platform::ColourProfile display_p3() {
    platform::ColourProfile p3;
    p3.kind = platform::ColourProfile::Kind::numbers;
    // The order is white x and y, then red, green and blue. These are the same values that p3_icc
    // passes to lcms.
    p3.chromaticities = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    p3.curve = platform::ToneCurve::srgb;
    return p3;
}

// Builds the same P3 profile as p3_icc's ICC bytes, through lcms, for embedding in a JPEG.
std::string p3_icc() {
    // Parametric type 4 is the sRGB curve: gamma 2.4 with offset 0.055 above 0.04045, and a linear
    // segment of slope 1/12.92 below it.
    const cmsFloat64Number curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* srgb = cmsBuildParametricToneCurve(nullptr, 4, curve);
    // One curve object serves all three channels, so it is freed once, after the profile is
    // closed.
    cmsToneCurve* curves[3] = {srgb, srgb, srgb};
    const cmsCIExyY d65{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &p3, curves);
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; the second call fills a string of
    // exactly that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(srgb);
    return bytes;
}

// A photo-like 1620 x 1080 picture: smooth gradients with sensor noise.
std::vector<std::uint8_t> screen_picture() {
    // The pixels are BGRA at 4 bytes each: 1620 * 1080 * 4 = 6,998,400 bytes.
    std::vector<std::uint8_t> bgra(std::size_t{1620} * 1080 * 4);
    unsigned seed = 1;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        const std::size_t x = (i / 4) % 1620, y = (i / 4) / 1620;
        seed = seed * 1103515245 + 12345;
        // The top four seed bits give noise of 0 to 15, added to blue and green. For example, x =
        // 700, y = 0 gives blue 100 + noise, green 0 + noise and red 63.
        const unsigned noise = seed >> 28;
        bgra[i] = static_cast<std::uint8_t>((x / 7 + noise) & 0xFF);
        bgra[i + 1] = static_cast<std::uint8_t>((y / 5 + noise) & 0xFF);
        bgra[i + 2] = static_cast<std::uint8_t>(((x + y) / 11) & 0xFF);
        bgra[i + 3] = 255;
    }
    return bgra;
}

// The same photo with the P3 profile in one APP2 segment after the SOI.
const std::string& p3_photo() {
    // The immediately called lambda in a static runs once per process, so the tagged file is
    // written only once.
    static const std::string path = [] {
        std::ifstream in(bench_photo(), std::ios::binary);
        const std::string jpeg(std::istreambuf_iterator<char>(in), {});
        const std::string icc = p3_icc();
        // The JPEG length field counts itself (2 bytes), the 14-byte identifier and the profile,
        // but not the FF E2 marker. It is stored big-endian in the next two bytes.
        const std::size_t length = 2 + 14 + icc.size();
        std::string segment = "\xFF\xE2";
        segment += static_cast<char>(length >> 8);
        segment += static_cast<char>(length & 0xFF);
        // The explicit length of 14 keeps the NUL after "ICC_PROFILE", followed by chunk 1 of 1.
        // Building the string without the length would stop at the NUL.
        segment += std::string("ICC_PROFILE\0\1\1", 14);
        segment += icc;
        const std::string out_path = "/tmp/tavrel_colour_bench_p3.jpg";
        // The segment goes straight after the first two bytes, the SOI marker, ahead of everything
        // else in the file.
        std::ofstream(out_path, std::ios::binary) << jpeg.substr(0, 2) << segment << jpeg.substr(2);
        return out_path;
    }();
    return path;
}

void BM_ConvertP3ToSrgb1620x1080(benchmark::State& state) {
    std::vector<std::uint8_t> pixels = screen_picture();
    const platform::ColourProfile p3 = display_p3();
    convert_colours(p3, ColourTarget::srgb, "bench", pixels);  // makes the kept transform
    // The pixels are converted in place, so each iteration works on the previous iteration's
    // output.
    for (auto _ : state) {
        convert_colours(p3, ColourTarget::srgb, "bench", pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Items are pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * 1620 * 1080);
}
BENCHMARK(BM_ConvertP3ToSrgb1620x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeP3ToSrgbTransform(benchmark::State& state) {
    const platform::ColourProfile p3 = display_p3();
    const platform::ColourProfile srgb{.kind = platform::ColourProfile::Kind::srgb,
                                       .icc = {},
                                       .chromaticities = {},
                                       .curve = platform::ToneCurve::srgb,
                                       .exponent = 1.0};
    // Each iteration builds a new transform, which shows what the conversion benchmark saves by
    // keeping one.
    for (auto _ : state) benchmark::DoNotOptimize(platform::create_colour_transform(p3, srgb));
}
BENCHMARK(BM_MakeP3ToSrgbTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both photo benchmarks share this decode, so they differ only in whether the file carries the P3
// profile.
void decode_into_screen_box(benchmark::State& state, const std::string& path) {
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    for (auto _ : state) {
        auto pixels = decode_image(factory.get(), path, 0x20000000, 1920, 1080, nullptr, nullptr);
        if (!pixels) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
    }
}

void BM_DecodeUntaggedPhotoIntoScreenBox(benchmark::State& state) {
    decode_into_screen_box(state, bench_photo());
}
void BM_DecodeP3PhotoIntoScreenBox(benchmark::State& state) {
    decode_into_screen_box(state, p3_photo());
}
BENCHMARK(BM_DecodeUntaggedPhotoIntoScreenBox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeP3PhotoIntoScreenBox)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
