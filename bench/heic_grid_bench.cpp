// HEIC grids as phones write them (tiles of 512 x 512: 4032 x 3024 is 8 x 6 of them, 4608 x 3456
// is 9 x 7), made by the test fixture writer from the noisy test photo: one tile through
// libde265 on one thread, one decoded tile's planes converted to BGRA rows at 1, 1/2 and 1/4, the
// grid reduced by 2 (the size a 1920 x 1080 box takes) on one thread and on every core, the whole
// decode into the box, and libheif's own RGB decode of the same file on every core.

#include <benchmark/benchmark.h>
#include <libheif/heif.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "decode/decode_image.h"
#include "platform/codecs/heif/hevc_grid.h"
#include "platform/codecs/heif/hevc_picture.h"
#include "support/bench_photo.h"
#include "support/heic_grid.h"

namespace {

struct Grid {
    std::string path;
    std::string bytes;
    platform::codecs::HevcImage image;  // points into `bytes`
};

// Written once into the temporary folder.
const Grid& grid_of(std::uint32_t width, std::uint32_t height) {
    static std::map<std::uint32_t, Grid> grids;
    Grid& grid = grids[width];
    if (!grid.bytes.empty()) return grid;
    grid.path = "/tmp/tavrel_bench_grid_" + std::to_string(width) + ".heic";
    if (!std::filesystem::exists(grid.path)) {
        const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
        const auto photo =
            decode_image(factory.get(), bench_photo(), 0x20000000, 0, 0, nullptr, nullptr);
        TestImage image{width, height, {}};
        image.bgra.resize(std::size_t{width} * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            std::copy_n(photo->data.data() + std::size_t{y} * photo->stride, std::size_t{width} * 4,
                        image.at(0, y));
        std::ofstream(grid.path, std::ios::binary)
            << heic_grid_file(image, {.tile_width = 512, .tile_height = 512});
    }
    std::ifstream in(grid.path, std::ios::binary);
    grid.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto* begin = reinterpret_cast<const std::uint8_t*>(grid.bytes.data());
    platform::codecs::find_hevc_image({begin, grid.bytes.size()}, &grid.image);
    return grid;
}

std::uint32_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void BM_De265Tile512OneThread(benchmark::State& state) {
    const Grid& grid = grid_of(4032, 3024);
    std::size_t tile = 0;
    for (auto _ : state) {
        platform::codecs::HevcFrame frame;
        if (platform::codecs::decode_hevc(grid.image.tiles[tile++ % grid.image.tiles.size()], 1,
                                          &frame) != 0)
            state.SkipWithError("tile failed");
        benchmark::DoNotOptimize(frame.planes.y);
    }
}
BENCHMARK(BM_De265Tile512OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

bool discard_rows(void*, const std::uint8_t* rows, std::uint32_t) {
    benchmark::DoNotOptimize(rows);
    return true;
}

// The conversion alone, one thread, of a 4:2:0 tile's planes; the argument is the reduction.
void BM_TileToRows(benchmark::State& state) {
    const Grid& grid = grid_of(4032, 3024);
    platform::codecs::HevcFrame frame;
    if (platform::codecs::decode_hevc(grid.image.tiles[0], 1, &frame) != 0) {
        state.SkipWithError("tile failed");
        return;
    }
    platform::codecs::YcbcrMatrix matrix;
    for (auto _ : state)
        platform::codecs::give_ycbcr_rows(frame.planes, matrix,
                                          static_cast<std::uint32_t>(state.range(0)),
                                          {discard_rows, nullptr});
    state.SetItemsProcessed(state.iterations() * frame.planes.width * frame.planes.height);
}
BENCHMARK(BM_TileToRows)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// Arguments: the picture's width (its height follows) and the threads (0: every core).
void BM_GridReducedByTwo(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const Grid& grid = grid_of(width, width * 3 / 4);
    const auto threads = state.range(1) == 0 ? cores() : static_cast<std::uint32_t>(state.range(1));
    platform::codecs::GridColours colours;
    for (auto _ : state) {
        bool gave_rows = false;
        if (platform::codecs::give_hevc_grid_rows(grid.image, colours, 2, threads,
                                                  {discard_rows, nullptr}, &gave_rows) != 0)
            state.SkipWithError("grid failed");
    }
}
BENCHMARK(BM_GridReducedByTwo)
    ->Args({4032, 1})
    ->Args({4032, 0})
    ->Args({4608, 1})
    ->Args({4608, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The viewer's whole decode for the picture on screen: into a 1920 x 1080 box.
void BM_GridIntoScreenBox(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const Grid& grid = grid_of(width, width * 3 / 4);
    const platform::ImagingFactoryPtr factory =
        platform::create_imaging_factory(platform::DecodeUse::on_screen);
    for (auto _ : state) {
        auto pixels =
            decode_image(factory.get(), grid.path, 0x20000000, 1920, 1080, nullptr, nullptr);
        if (!pixels) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_GridIntoScreenBox)->Arg(4032)->Arg(4608)->Unit(benchmark::kMillisecond)->UseRealTime();

// libheif's decode to RGB at full size, its tiles on every core (threads 0: libheif's default).
void BM_LibheifRgb(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const Grid& grid = grid_of(width, width * 3 / 4);
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        if (state.range(1) != 0)
            heif_context_set_max_decoding_threads(context, static_cast<int>(cores()));
        heif_context_read_from_memory_without_copy(context, grid.bytes.data(), grid.bytes.size(),
                                                   nullptr);
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              nullptr)
                .code != heif_error_Ok)
            state.SkipWithError("libheif failed");
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}
BENCHMARK(BM_LibheifRgb)
    ->Args({4032, 0})
    ->Args({4032, 1})
    ->Args({4608, 0})
    ->Args({4608, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
