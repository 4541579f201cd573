// Decoding speed: the first-picture path (24 MP JPEG into a 1920 x 1080 box) against
// libjpeg-turbo's own 1/2-scale decode of the same file, a 12 MP phone-style JPEG with restart
// markers decoded whole on one thread against its bands on several, the area scaler alone, and
// the peak memory of the box decode.
//
// TAVREL_BENCH_JPEG names the photo (e.g. photo24/01.jpg from make-bench-images); without it a
// 6000 x 4000 test photo is written to the temporary folder.

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "decode/decode_image.h"
#include "decode/fant_scaler.h"
#include "platform/codecs/jpeg_bands.h"
#include "platform/codecs/jpeg_decompress.h"
#include "platform/codecs/jpeg_restarts.h"
#include "support/bench_photo.h"
#include "support/peak_memory.h"

namespace {

void BM_DecodeImageIntoScreenBox(benchmark::State& state) {
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    for (auto _ : state) {
        auto pixels =
            decode_image(factory.get(), bench_photo(), 0x20000000, 1920, 1080, nullptr, nullptr);
        if (!pixels) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_DecodeImageIntoScreenBox)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: libjpeg-turbo alone, from the bytes in memory, at 1/2 to BGRA.
void BM_LibjpegTurboHalfScale(benchmark::State& state) {
    std::ifstream in(bench_photo(), std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
    std::vector<unsigned char> out;
    for (auto _ : state) {
        // Reading the file is part of the decoder's work too.
        std::ifstream again(bench_photo(), std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(again)), {});
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.scale_num = 1;
        cinfo.scale_denom = 2;
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        out.resize(std::size_t{cinfo.output_width} * cinfo.output_height * 4);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + std::size_t{cinfo.output_scanline} * cinfo.output_width * 4;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibjpegTurboHalfScale)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool discard_rows(void*, const std::uint8_t* rows, std::uint32_t) {
    benchmark::DoNotOptimize(rows);
    return true;
}

// The phone photo with restart markers at 1/range(0) (2 and 4 are what a 1920 x 1080 box
// needs of 12 MP), decoded whole by libjpeg-turbo on one thread.
void BM_PhoneJpegWhole(benchmark::State& state) {
    const std::vector<std::uint8_t> file = file_bytes(phone_photo(state.range(1) != 0));
    const auto divisor = static_cast<unsigned>(state.range(0));
    const platform::ImageSize size{(4000 + divisor - 1) / divisor, (3000 + divisor - 1) / divisor};
    std::vector<std::uint8_t> chunk;
    for (auto _ : state)
        if (platform::codecs::decode_scaled(file, divisor, size, {discard_rows, nullptr}, chunk))
            state.SkipWithError("decode failed");
}
BENCHMARK(BM_PhoneJpegWhole)
    ->ArgNames({"divisor", "restarts"})
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same file in bands on range(1) threads, finding the cuts included. CPU time is the
// process's, all threads: the bands' cost beside the whole decode's.
void BM_PhoneJpegBands(benchmark::State& state) {
    const std::vector<std::uint8_t> file = file_bytes(phone_photo(true));
    const auto divisor = static_cast<unsigned>(state.range(0));
    const auto threads = static_cast<std::uint32_t>(state.range(1));
    const platform::ImageSize size{(4000 + divisor - 1) / divisor, (3000 + divisor - 1) / divisor};
    for (auto _ : state) {
        const auto layout = platform::codecs::find_restart_layout(file);
        if (!layout ||
            platform::codecs::decode_in_bands(file, *layout, divisor, size, threads,
                                              {discard_rows, nullptr}))
            state.SkipWithError("decode failed");
    }
}
BENCHMARK(BM_PhoneJpegBands)
    ->ArgNames({"divisor", "threads"})
    ->ArgsProduct({{1, 2, 4}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The first-picture path for the phone photo, with restart markers (bands on every core) and
// without.
void BM_PhoneJpegIntoScreenBox(benchmark::State& state) {
    const platform::ImagingFactoryPtr factory =
        platform::create_imaging_factory(platform::DecodeUse::on_screen);
    const std::string& path = phone_photo(state.range(0) != 0);
    for (auto _ : state) {
        auto pixels = decode_image(factory.get(), path, 0x20000000, 1920, 1080, nullptr, nullptr);
        if (!pixels) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_PhoneJpegIntoScreenBox)
    ->ArgName("restarts")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FantScale3000x2000To1620x1080(benchmark::State& state) {
    const platform::ImageSize from{3000, 2000}, to{1620, 1080};
    std::vector<std::uint8_t> src(std::size_t{from.width} * from.height * 4);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    std::vector<std::uint8_t> dst(std::size_t{to.width} * to.height * 4);
    for (auto _ : state) {
        fant_scale(src.data(), from, dst.data(), to);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["source_MP/s"] =
        benchmark::Counter(static_cast<double>(from.width) * from.height / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FantScale3000x2000To1620x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// One box decode in a fresh child process: the growth of its peak resident memory.
void BM_DecodeImagePeakMemory(benchmark::State& state) {
    bench_photo();
    double peak_mib = 0;
    for (auto _ : state) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) state.SkipWithError("pipe");
        const pid_t child = fork();
        if (child == 0) {
            const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
            // Big buffers from fresh mappings, as in a new process: earlier benchmarks raised
            // glibc's mmap threshold and left freed pages resident.
            mallopt(M_MMAP_THRESHOLD, 128 * 1024);
            malloc_trim(0);
            bool decoded = false;
            const long grown = peak_growth_kib([&] {
                decoded = decode_image(factory.get(), bench_photo(), 0x20000000, 1920, 1080,
                                       nullptr, nullptr) != nullptr;
            });
            if (write(pipe_fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
            _exit(decoded ? 0 : 1);
        }
        long grown = 0;
        if (read(pipe_fds[0], &grown, sizeof grown) != sizeof grown) state.SkipWithError("child");
        waitpid(child, nullptr, 0);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        peak_mib = static_cast<double>(grown) / 1024;
    }
    state.counters["peak_growth_MiB"] = peak_mib;
}
BENCHMARK(BM_DecodeImagePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
