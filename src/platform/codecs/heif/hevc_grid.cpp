/*
 * Decodes a grid's tiles on several threads. Each thread takes tile indexes from one shared
 * counter and converts its tile straight into that tile's own region of one output buffer. The
 * buffer is handed to the sink one row of tiles at a time. GridWork holds the shared state: the
 * counter and stop flag are atomic, while the per-row completion counts and the failure code are
 * guarded by the mutex and signalled through the condition variable. The calling thread gives each
 * row of tiles once all of its tiles are done, and decodes tiles itself while any are left
 * untaken.
 */
#include "platform/codecs/heif/hevc_grid.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/codecs/heif/hevc_picture.h"
#include "platform/posix/huge_page_buffer.h"

namespace platform::codecs {

namespace {

// Shared by the calling thread and its helpers. It holds references and a raw output pointer, so
// the grid, colours and pixel buffer must outlive every thread that uses it.
struct GridWork {
    GridWork(const HevcImage& grid, const GridColours& colours, std::uint32_t factor,
             ImageSize out_size, std::uint8_t* pixels)
        : grid(grid),
          colours(colours),
          factor(factor),
          out_size(out_size),
          pixels(pixels),
          done_in_row(grid.rows, 0) {}

    const HevcImage& grid;
    const GridColours& colours;
    const std::uint32_t factor;
    const ImageSize out_size;
    std::uint8_t* const pixels;  // out_size, BGRA
    // Incremented past the tile count, so any index it hands out at or above that count means no
    // tile is left.
    std::atomic<std::size_t> next_tile{0};
    // Checked only before taking another tile, so a tile already under way still finishes.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable row_done;
    std::vector<std::uint32_t> done_in_row;  // tiles finished in each row of tiles
    // Guarded by mutex; a later failing tile overwrites an earlier code.
    std::int32_t failure = 0;
};

// Writes the rows a tile gives into its place in the output.
struct TilePlace {
    std::uint8_t* at;
    std::size_t stride;
    std::size_t row_bytes;
};

// Copies count rows of row_bytes into output rows that lie stride apart, and moves the place down
// so the next call continues below. A null rows pointer copies nothing.
bool put_rows(void* context, const std::uint8_t* rows, std::uint32_t count) {
    auto* place = static_cast<TilePlace*>(context);
    for (std::uint32_t i = 0; i < count && rows; ++i, place->at += place->stride)
        std::copy_n(rows + i * place->row_bytes, place->row_bytes, place->at);
    return true;
}

std::int32_t decode_tile(GridWork& work, std::size_t index) {
    const HevcImage& grid = work.grid;
    HevcFrame frame;
    if (const std::int32_t hr = decode_hevc(grid.tiles[index], 1, &frame)) return hr;
    YcbcrMatrix matrix = work.colours.matrix;
    if (!work.colours.from_file &&
        !ycbcr_matrix_of(frame.matrix_coefficients, frame.full_range, &matrix))
        return IMAGING_BAD_DATA;
    // The last column and row show only the part of their tiles inside the picture.
    const ImageSize tile = grid.tiles[index].size;
    // Tiles are laid out row by row: with 2 columns of 512 x 512 tiles, index 3 sits at left 512,
    // top 512.
    const auto left = static_cast<std::uint32_t>(index % grid.columns) * tile.width;
    const auto top = static_cast<std::uint32_t>(index / grid.columns) * tile.height;
    YcbcrPlanes planes = frame.planes;
    // In a picture 1000 wide, that tile keeps 1000 - 512 = 488 columns.
    planes.width = std::min(tile.width, grid.size.width - left);
    planes.height = std::min(tile.height, grid.size.height - top);
    const std::size_t stride = std::size_t{work.out_size.width} * 4;
    // Tile sides are multiples of 8 and factor is 1, 2, 4 or 8, so left and top divide exactly.
    // With factor 4, the tile above starts at output row 128, column 128, and its 488 columns
    // reduce to 122 pixels.
    TilePlace place{
        work.pixels + std::size_t{top / work.factor} * stride + std::size_t{left / work.factor} * 4,
        stride, std::size_t{(planes.width + work.factor - 1) / work.factor} * 4};
    return give_ycbcr_rows(planes, matrix, work.factor, {put_rows, &place});
}

// Takes up to `most` tiles, fewer when none is left or the work stops.
void decode_tiles(GridWork& work, std::size_t most) {
    const std::size_t count = work.grid.tiles.size();
    for (std::size_t taken = 0; taken < most && !work.stop; ++taken) {
        const std::size_t index = work.next_tile++;
        if (index >= count) return;
        // Stays out of memory if decode_tile throws, so an allocation failure is reported like any
        // other failed tile.
        std::int32_t hr = IMAGING_OUT_OF_MEMORY;
        try {
            hr = decode_tile(work, index);
        } catch (const std::exception&) {
            // Memory for the tile's planes or rows: it fails the picture, not the process.
        }
        const std::lock_guard lock(work.mutex);
        if (hr != 0) {
            work.failure = hr;
            work.stop = true;
        }
        // A tile counts toward its row even when it fails. The caller is woken when a row
        // completes or a tile fails, and it needs either to stop waiting.
        if (++work.done_in_row[index / work.grid.columns] == work.grid.columns || hr != 0)
            work.row_done.notify_all();
    }
}

// The helpers stop and are waited for however the decode ends.
struct Helpers {
    GridWork& work;
    std::vector<std::thread> threads;
    // Declared after the pixels and the work, so it is destroyed first. The helpers are therefore
    // joined before the buffer and shared state they use go away, on every return path.
    ~Helpers() {
        work.stop = true;
        for (std::thread& thread : threads) thread.join();
    }
};

}  // namespace

std::int32_t give_hevc_grid_rows(const HevcImage& grid, const GridColours& colours,
                                 std::uint32_t factor, std::uint32_t threads, RowSink sink,
                                 bool* gave_rows) {
    *gave_rows = false;
    // Rejected here so that tiles[0] and the row loop below only see a full, non-empty grid.
    if (factor == 0 || grid.tiles.size() != std::size_t{grid.rows} * grid.columns ||
        grid.tiles.empty())
        return IMAGING_BAD_DATA;
    // Rounded up: a 1000 x 750 picture at factor 4 gives 250 x 188.
    const ImageSize out_size{(grid.size.width + factor - 1) / factor,
                             (grid.size.height + factor - 1) / factor};
    const posix::HugePageBuffer pixels =
        posix::allocate_in_huge_pages(std::size_t{out_size.width} * out_size.height * 4);
    if (!pixels) return IMAGING_OUT_OF_MEMORY;
    GridWork work(grid, colours, factor, out_size, pixels.get());
    Helpers helpers{work, {}};
    // The calling thread is one of the decoders, and no more helpers start than there are tiles.
    // Four threads over 2 tiles start 1 helper; one thread starts none.
    const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), grid.tiles.size()) - 1;
    try {
        for (std::size_t i = 0; i < wanted; ++i)
            helpers.threads.emplace_back([&work] { decode_tiles(work, SIZE_MAX); });
    } catch (const std::system_error&) {
        // Fewer helpers, or none: this thread decodes what they leave.
    }
    const std::uint32_t tile_height = grid.tiles[0].size.height;
    const std::size_t stride = std::size_t{out_size.width} * 4;
    for (std::uint32_t row = 0; row < grid.rows; ++row) {
        {
            std::unique_lock lock(work.mutex);
            while (work.done_in_row[row] < grid.columns && work.failure == 0) {
                if (work.next_tile < grid.tiles.size()) {
                    // Rather than wait, decode a tile here: a row waits one tile at most.
                    lock.unlock();
                    decode_tiles(work, 1);
                    lock.lock();
                } else {
                    // Reached only once every tile is taken; each row completion or failure wakes
                    // this wait, and the loop condition is checked again.
                    work.row_done.wait(lock);
                }
            }
            // Returning runs the Helpers destructor, which stops and joins any helper still
            // finishing a tile.
            if (work.failure != 0) return work.failure;
        }
        // Tile height is a multiple of 8, so this divides exactly, and the bottom is cut at the
        // output height. With 512-high tiles at factor 4 in a 188-row output, row 1 gives rows 128
        // to 188.
        const std::uint32_t top = row * tile_height / factor;
        const std::uint32_t bottom = std::min(out_size.height, (row + 1) * tile_height / factor);
        *gave_rows = true;
        // Tiles further down may still be decoding into other parts of the buffer while these rows
        // are given.
        if (const std::int32_t hr = give_frame(sink, pixels.get() + std::size_t{top} * stride,
                                               {out_size.width, bottom - top}))
            return hr;
    }
    return 0;
}

}  // namespace platform::codecs
