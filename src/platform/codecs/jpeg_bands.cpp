#include "platform/codecs/jpeg_bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <exception>
#include <thread>
#include <vector>

#include "platform/codecs/jpeg_decompress.h"
#include "platform/posix/huge_page_buffer.h"

namespace platform::codecs {

namespace {

// Several bands per thread even out bands of uneven cost (detail beside sky). Each band costs
// a header read and a start of the decoder, which this many pixels of it repay many times;
// a band decoded with its neighbouring intervals costs those too, so there are fewer.
constexpr std::uint32_t BANDS_PER_THREAD = 4;
constexpr std::uint32_t BANDS_PER_THREAD_WITH_NEIGHBOURS = 2;
constexpr std::uint64_t MIN_PIXELS_PER_BAND = std::uint64_t{1} << 16;
// Bands decoded ahead of the one being handed on: memory for a few bands, not for the frame.
constexpr std::size_t BANDS_AHEAD_PER_THREAD = 2;

// Rows of the file from cut `first_cut` up to cut `end_cut` (cuts.size(): the picture's end).
struct Band {
    std::size_t first_cut = 0;
    std::size_t end_cut = 0;
    std::uint8_t* pixels = nullptr;  // its rows at the decode's scale, once done
    std::uint32_t rows = 0;
    std::uint32_t rows_made = 0;  // of `rows`, before a failure: a damaged file's good rows
    std::int32_t status = 0;
    bool done = false;
};

struct BandWork {
    Bytes file;
    const RestartLayout* layout = nullptr;
    unsigned divisor = 1;
    ImageSize size;
    // Vertical upsampling reads a sample row beyond the band, so each band is decoded with
    // the restart interval above and below it and those rows are dropped.
    bool with_neighbours = false;
    std::vector<Band> bands;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;  // the first band no thread has taken
    std::size_t handed_on = 0;
    std::size_t ahead = 1;  // how far `next` may run ahead of `handed_on`
    // A slot of `slot_bytes` for each band that may be in flight, band i in slot i % ahead:
    // one buffer in 2 MiB pages, not thousands of page faults in fresh band buffers.
    posix::HugePageBuffer slots;
    std::size_t slot_bytes = 0;
    std::atomic<bool> stop{false};
};

std::uint32_t divided(std::uint32_t side, unsigned divisor) {
    return (side + divisor - 1) / divisor;
}

std::uint32_t pixel_row(const RestartLayout& layout, std::size_t cut) {
    return cut < layout.cuts.size() ? layout.cuts[cut].mcu_row * layout.mcu_height : layout.height;
}

std::vector<Band> plan_bands(const RestartLayout& layout, std::uint32_t threads,
                             std::uint32_t per_thread) {
    const std::uint64_t pixels = std::uint64_t{layout.width} * layout.height;
    const std::uint64_t wanted =
        std::min(std::uint64_t{threads} * per_thread, pixels / MIN_PIXELS_PER_BAND);
    if (threads < 2 || wanted < 2) return {};
    const auto rows_per_band = static_cast<std::uint32_t>((layout.mcu_rows + wanted - 1) / wanted);
    std::vector<Band> bands;
    const auto add = [&](std::size_t end_cut) {
        Band& band = bands.emplace_back();
        band.first_cut = bands.size() > 1 ? bands[bands.size() - 2].end_cut : 0;
        band.end_cut = end_cut;
    };
    std::size_t first = 0;
    for (std::size_t i = 1; i < layout.cuts.size(); ++i) {
        if (layout.cuts[i].mcu_row < layout.cuts[first].mcu_row + rows_per_band) continue;
        add(i);
        first = i;
    }
    add(layout.cuts.size());
    return bands;
}

// Keeps rows [skip, skip + keep) of a band's decode.
struct KeptRows {
    std::uint8_t* out = nullptr;
    std::size_t stride = 0;
    std::uint32_t skip = 0;
    std::uint32_t keep = 0;
    std::uint32_t seen = 0;
    const std::atomic<bool>* stop = nullptr;
};

bool all_kept(const KeptRows& kept) { return kept.seen >= kept.skip + kept.keep; }

// Says stop once the band's rows are in: the rest of the interval below was only read for them.
bool keep_rows(void* context, const std::uint8_t* rows, std::uint32_t count) {
    auto* kept = static_cast<KeptRows*>(context);
    for (std::uint32_t i = 0; i < count && !all_kept(*kept); ++i, ++kept->seen)
        if (kept->seen >= kept->skip)
            std::memcpy(kept->out + (kept->seen - kept->skip) * kept->stride,
                        rows + i * kept->stride, kept->stride);
    return !all_kept(*kept) && !kept->stop->load(std::memory_order_relaxed);
}

// `jpeg` and `chunk` are the thread's scratch memory.
std::int32_t decode_band(BandWork& work, Band& band, std::vector<std::uint8_t>& jpeg,
                         std::vector<std::uint8_t>& chunk) {
    const RestartLayout& layout = *work.layout;
    const std::size_t cuts = layout.cuts.size();
    const std::size_t above =
        work.with_neighbours && band.first_cut > 0 ? band.first_cut - 1 : band.first_cut;
    const std::size_t below =
        work.with_neighbours && band.end_cut < cuts ? band.end_cut + 1 : band.end_cut;
    const std::uint32_t top = pixel_row(layout, above), first = pixel_row(layout, band.first_cut);
    const std::uint32_t bottom = pixel_row(layout, below);
    const std::size_t from = layout.cuts[above].offset;
    // Up to the restart marker that begins the next interval, or the end of the data.
    const std::size_t to = below < cuts ? layout.cuts[below].offset - 2 : layout.data_end;
    const std::size_t stride = std::size_t{work.size.width} * 4;
    try {
        jpeg.assign(layout.header.begin(), layout.header.end());
        const std::uint32_t height = bottom - top;
        jpeg[layout.height_at] = static_cast<std::uint8_t>(height >> 8);
        jpeg[layout.height_at + 1] = static_cast<std::uint8_t>(height);
        jpeg.insert(jpeg.end(), work.file.begin() + from, work.file.begin() + to);
        renumber_restarts(std::span(jpeg).subspan(layout.header.size()));
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    } catch (const std::bad_alloc&) {
        return IMAGING_OUT_OF_MEMORY;
    }
    // Cuts lie on MCU rows, whose heights every divisor divides.
    KeptRows kept{band.pixels, stride, (first - top) / work.divisor, band.rows, 0, &work.stop};
    const std::int32_t hr =
        decode_scaled(jpeg, work.divisor, {work.size.width, divided(bottom - top, work.divisor)},
                      RowSink{keep_rows, &kept}, chunk);
    band.rows_made = std::min(kept.seen - std::min(kept.seen, kept.skip), kept.keep);
    return hr == IMAGING_CANCELLED && all_kept(kept) ? 0 : hr;
}

// Takes the next band if the window allows; null when there is none to take. Called locked.
Band* take_band(BandWork& work) {
    if (work.next == work.bands.size() || work.next >= work.handed_on + work.ahead) return nullptr;
    Band& band = work.bands[work.next];
    band.pixels = work.slots.get() + work.next % work.ahead * work.slot_bytes;
    ++work.next;
    return &band;
}

void decode_taken(BandWork& work, Band& band, std::unique_lock<std::mutex>& lock,
                  std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>& chunk) {
    lock.unlock();
    const std::int32_t status = decode_band(work, band, jpeg, chunk);
    lock.lock();
    band.status = status;
    band.done = true;
    work.changed.notify_all();
}

void decode_bands(BandWork* work) {
    std::vector<std::uint8_t> jpeg, chunk;
    std::unique_lock lock(work->mutex);
    for (;;) {
        Band* band = nullptr;
        work->changed.wait(lock, [&] {
            return work->stop || (band = take_band(*work)) || work->next == work->bands.size();
        });
        if (!band) return;
        decode_taken(*work, *band, lock, jpeg, chunk);
    }
}

// Hands the bands on in order; while the next is still being decoded, decodes one itself.
std::int32_t hand_on(BandWork& work, RowSink sink) {
    std::vector<std::uint8_t> jpeg, chunk;
    for (Band& band : work.bands) {
        {
            std::unique_lock lock(work.mutex);
            while (!band.done) {
                if (Band* mine = take_band(work))
                    decode_taken(work, *mine, lock, jpeg, chunk);
                else
                    work.changed.wait(lock);
            }
        }
        if (band.status != 0) {
            // The rows above the damage are shown.
            if (band.status == IMAGING_BAD_DATA)
                if (const std::int32_t hr = give_rows(sink, band.pixels, band.rows_made)) return hr;
            return band.status;
        }
        if (const std::int32_t hr = give_rows(sink, band.pixels, band.rows)) return hr;
        std::lock_guard lock(work.mutex);
        ++work.handed_on;
        work.changed.notify_all();
    }
    return 0;
}

}  // namespace

std::int32_t decode_in_bands(Bytes file, const RestartLayout& layout, unsigned divisor,
                             ImageSize size, std::uint32_t threads, RowSink sink) {
    BandWork work;
    work.with_neighbours = upsamples_vertically(file, divisor);
    work.bands =
        plan_bands(layout, threads,
                   work.with_neighbours ? BANDS_PER_THREAD_WITH_NEIGHBOURS : BANDS_PER_THREAD);
    if (work.bands.size() < 2) {
        std::vector<std::uint8_t> chunk;
        return decode_scaled(file, divisor, size, sink, chunk);
    }
    work.file = file;
    work.layout = &layout;
    work.divisor = divisor;
    work.size = size;
    const std::size_t helpers = std::min<std::size_t>(threads, work.bands.size()) - 1;
    work.ahead = std::min((helpers + 1) * BANDS_AHEAD_PER_THREAD, work.bands.size());
    std::uint32_t most_rows = 0;
    for (Band& band : work.bands) {
        band.rows = divided(pixel_row(layout, band.end_cut), divisor) -
                    pixel_row(layout, band.first_cut) / divisor;
        most_rows = std::max(most_rows, band.rows);
    }
    work.slot_bytes = std::size_t{size.width} * 4 * most_rows;
    work.slots = posix::allocate_in_huge_pages(work.slot_bytes * work.ahead);
    if (!work.slots) return IMAGING_OUT_OF_MEMORY;
    std::vector<std::thread> workers;
    try {
        workers.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i) workers.emplace_back(decode_bands, &work);
    } catch (const std::exception&) {
        // Fewer threads, or only this one: the bands are decoded all the same.
    }
    const std::int32_t hr = hand_on(work, sink);
    {
        std::lock_guard lock(work.mutex);
        work.stop = true;
        work.changed.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    return hr;
}

}  // namespace platform::codecs
