// Hostile files: the peak memory growth and time of one screen-sized decode (1920 x 1080, the
// current image's limit) and of one 160-pixel thumbnail of each, every decode in a fresh child
// process; and how long a request waits behind a superseded one.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "decode/decode_image.h"
#include "pipeline/decode_service.h"
#include "platform/system.h"
#include "support/hostile_files.h"
#include "support/peak_memory.h"

namespace {

// Written once; `padded_to`, when larger, makes the file that long (sparse, as truncate does).
std::string write_once(const std::string& name, const std::function<std::string()>& make,
                       std::uint64_t padded_to = 0) {
    const std::string path = "/tmp/tavrel_hostile_" + name;
    if (!std::filesystem::exists(path)) {
        std::ofstream(path, std::ios::binary) << make();
        if (padded_to > std::filesystem::file_size(path))
            std::filesystem::resize_file(path, padded_to);
    }
    return path;
}

struct Measure {
    long grown_kib = 0;
    double ms = 0;
};

// `work` in a child process: the growth of its peak resident memory and its time.
Measure in_child(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);
        Measure m;
        m.grown_kib = peak_growth_kib([&] {
            const auto t0 = std::chrono::steady_clock::now();
            work();
            m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count();
        });
        if (write(fds[1], &m, sizeof m) != sizeof m) _exit(1);
        _exit(0);
    }
    Measure m;
    if (read(fds[0], &m, sizeof m) != sizeof m) m = {};
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    return m;
}

void report(benchmark::State& state, const Measure& m, const char* what) {
    state.counters[std::string(what) + "_MiB"] = static_cast<double>(m.grown_kib) / 1024;
    state.counters[std::string(what) + "_ms"] = m.ms;
}

void BM_Hostile(benchmark::State& state, const char* name, std::string (*make)(),
                std::uint64_t padded_to = 0) {
    const std::string path = write_once(name, make, padded_to);
    for (auto _ : state) {
        report(state, in_child([&] {
                   const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
                   benchmark::DoNotOptimize(decode_image(factory.get(), path, CURRENT_DECODE_LIMIT,
                                                         1920, 1080, nullptr, nullptr));
               }),
               "screen");
        report(state, in_child([&] {
                   const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
                   benchmark::DoNotOptimize(decode_thumbnail(factory.get(), path, 160));
               }),
               "thumb");
    }
}

BENCHMARK_CAPTURE(BM_Hostile, gif_65535_frame, "a.gif",
                  [] { return gif_zero_frame(1, 1, 65535, 65535); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, gif_16384_frame, "b.gif",
                  [] { return gif_zero_frame(1, 1, 16384, 16384); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, bmp_rle8_end_only, "c.bmp",
                  [] { return bmp_rle_end_only(16384, 16384); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_16384, "d.png", [] { return png_zeros(16384, 16384, false); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_16384_interlaced, "e.png",
                  [] { return png_zeros(16384, 16384, true); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, tiff_reused_strip, "f.tif",
                  [] { return tiff_reused_strip(16384, 16384); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, jpeg_dc_only, "g.jpg", [] { return jpeg_dc_only(16384, 16384); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, sparse_1000MB_non_image, "sparse.jpg",
                  [] { return std::string("x"); }, std::uint64_t{1000} << 20)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, jpeg_padded_to_1GB, "padded.jpg",
                  [] { return jpeg_dc_only(2048, 2048); }, std::uint64_t{1} << 30)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
// Chunks whose length claims nearly 2 GB in a file of a few hundred bytes.
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_tEXt, "tEXt.png", [] { return png_oversized_chunk("tEXt"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_zTXt, "zTXt.png", [] { return png_oversized_chunk("zTXt"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_iTXt, "iTXt.png", [] { return png_oversized_chunk("iTXt"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_sPLT, "sPLT.png", [] { return png_oversized_chunk("sPLT"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_pCAL, "pCAL.png", [] { return png_oversized_chunk("pCAL"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_sCAL, "sCAL.png", [] { return png_oversized_chunk("sCAL"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_iCCP, "iCCP.png", [] { return png_oversized_chunk("iCCP"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, png_2GB_eXIf, "eXIf.png", [] { return png_oversized_chunk("eXIf"); })
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// A request made 50 ms after a bomb started: the time until its result is there.
void BM_StepPastABomb(benchmark::State& state) {
    const std::string bomb = write_once("d.png", [] { return png_zeros(16384, 16384, false); });
    const std::string small = write_once("small.png", [] { return png_zeros(64, 64, false); });
    for (auto _ : state) {
        DecodeService service;
        service.start(nullptr, platform::WM_APP + 1, platform::WM_APP + 2);
        service.request_current(1, bomb, 1920, 1080);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::int64_t t0 = platform::now_us();
        service.request_current(2, small, 1920, 1080);
        for (;;) {
            {
                std::lock_guard lock(service.mutex);
                if (service.results.contains(2)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.counters["wait_ms"] = static_cast<double>(platform::now_us() - t0) / 1000;
        const std::int64_t t1 = platform::now_us();
        service.request_current(3, bomb, 1920, 1080);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        service.stop();
        state.counters["stop_ms"] = static_cast<double>(platform::now_us() - t1) / 1000 - 50;
    }
}
BENCHMARK(BM_StepPastABomb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
