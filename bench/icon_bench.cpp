// The window icon is drawn at start-up, before the window exists: its cost is start-up time.

#include <benchmark/benchmark.h>

#include "app/icon.h"

static void BM_AppIconImages(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(app_icon_images());
}
BENCHMARK(BM_AppIconImages)->Unit(benchmark::kMillisecond);
