// Scan of a large folder: listing, extension filter, natural sort and start-file search.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "folder/folder_scanner.h"
#include "folder/natural_order.h"

namespace {

constexpr int FILE_COUNT = 100000;

// Camera names, numbered names without padding, mixed case, and a few files that are not images.
std::vector<std::string> make_names() {
    // i mod 5 picks the pattern, so one name in five ends in .txt. The camera names are
    // zero-padded to five digits; for example, i = 50000 gives IMG_50000.JPG.
    std::vector<std::string> names;
    names.reserve(FILE_COUNT);
    for (int i = 0; i < FILE_COUNT; ++i) {
        switch (i % 5) {
        case 0: names.push_back(fmt::format("IMG_{:05}.JPG", i)); break;
        case 1: names.push_back(fmt::format("holiday {}.jpg", i)); break;
        // i / 7 and i mod 7 together determine i, so these names never repeat. For example, i = 2
        // gives Scan-0-page2.png.
        case 2: names.push_back(fmt::format("Scan-{}-page{}.png", i / 7, i % 7)); break;
        case 3: names.push_back(fmt::format("frame{}.webp", i)); break;
        default: names.push_back(fmt::format("notes{}.txt", i)); break;
        }
    }
    // The fixed seed gives the same shuffled order on every run.
    std::shuffle(names.begin(), names.end(), std::mt19937(42));
    return names;
}

struct LargeFolder {
    std::filesystem::path path;
    LargeFolder() {
        // Uses TMPDIR when it is set and non-empty, otherwise /tmp. The random suffix keeps
        // concurrent runs from sharing a folder.
        const char* base = std::getenv("TMPDIR");
        path = std::filesystem::path(base && *base ? base : "/tmp") /
               fmt::format("tavrel-folder-bench-{}", std::random_device{}());
        std::filesystem::create_directories(path);
        // Each file holds a single byte, so creating the folder costs mostly file creation.
        for (const std::string& name : make_names()) std::ofstream(path / name).put('x');
    }
    ~LargeFolder() {
        // Passing an error code makes removal failures silent instead of throwing from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void BM_ScanFolder(benchmark::State& state) {
    // Being static, the folder is built once on first use and removed at program exit.
    static LargeFolder folder;
    // The start file exists because i = 50000 falls in the camera-name case.
    std::string start = (folder.path / "IMG_50000.JPG").string();
    for (auto _ : state) {
        Navigation::Result result = build_file_list(folder.path.string(), start);
        benchmark::DoNotOptimize(result.files.data());
        // Both counters are overwritten on each iteration, so only the last scan's values are
        // reported.
        state.counters["files"] = static_cast<double>(result.files.size());
        state.counters["scan_ms"] = static_cast<double>(result.scan_us) / 1000.0;
    }
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NaturalSortNames(benchmark::State& state) {
    const std::vector<std::string> names = make_names();
    for (auto _ : state) {
        // A fresh copy on each iteration makes every sort start from the shuffled order, not from
        // an already sorted list.
        std::vector<std::string> sorted = names;
        sort_natural(sorted, "en_US.UTF-8");
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_NaturalSortNames)->Unit(benchmark::kMillisecond);

}  // namespace
