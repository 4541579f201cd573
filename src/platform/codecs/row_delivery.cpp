#include "platform/codecs/row_delivery.h"

#include <system_error>

namespace platform::codecs {

namespace {

// One band being decoded, one being scaled, one spare so that neither waits on a short band.
constexpr std::size_t BANDS_WITH_A_THREAD = 3;

void deliver_all(RowDelivery* d) {
    std::unique_lock lock(d->mutex);
    for (;;) {
        d->changed.wait(lock, [d] { return !d->ready.empty() || d->closing; });
        if (d->ready.empty()) return;
        const auto [band, rows] = d->ready.front();
        d->ready.pop_front();
        const bool skip = d->stopped;
        const std::uint8_t* pixels = d->bands[band].data();
        lock.unlock();
        const bool go_on = !skip && d->sink.take(d->sink.context, pixels, rows);
        lock.lock();
        d->stopped = d->stopped || !go_on;
        d->free_bands.push_back(band);
        d->changed.notify_all();
    }
}

}  // namespace

void start_delivery(RowDelivery* d, RowSink sink, std::size_t band_bytes, ImageSize frame) {
    d->sink = sink;
    const bool threaded =
        std::uint64_t{frame.width} * frame.height >= MIN_PIXELS_FOR_A_DELIVERY_THREAD &&
        band_bytes <= MAX_BAND_BYTES_FOR_A_DELIVERY_THREAD;
    d->band_bytes = band_bytes;
    d->max_bands = threaded ? BANDS_WITH_A_THREAD : 1;
    if (!threaded) return;
    try {
        d->thread = std::thread(deliver_all, d);
    } catch (const std::system_error&) {
        // No thread to be had: deliver on this one.
    }
}

std::uint8_t* next_band(RowDelivery* d) {
    std::unique_lock lock(d->mutex);
    // Bands are made as they are first needed: a page of one strip needs one.
    if (d->free_bands.empty() && d->bands.size() < d->max_bands) {
        d->bands.emplace_back(d->band_bytes);
        d->free_bands.push_back(d->bands.size() - 1);
    }
    d->changed.wait(lock, [d] { return !d->free_bands.empty(); });
    d->current = d->free_bands.front();
    d->free_bands.pop_front();
    return d->bands[d->current].data();
}

std::int32_t deliver_band(RowDelivery* d, std::uint32_t rows) {
    if (!d->thread.joinable()) {
        d->stopped =
            d->stopped || !d->sink.take(d->sink.context, d->bands[d->current].data(), rows);
        d->free_bands.push_back(d->current);
        return d->stopped ? IMAGING_CANCELLED : 0;
    }
    std::lock_guard lock(d->mutex);
    d->ready.emplace_back(d->current, rows);
    d->changed.notify_all();
    return d->stopped ? IMAGING_CANCELLED : 0;
}

std::int32_t finish_delivery(RowDelivery* d) {
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->closing = true;
            d->changed.notify_all();
        }
        d->thread.join();
    }
    return d->stopped ? IMAGING_CANCELLED : 0;
}

RowDelivery::~RowDelivery() { finish_delivery(this); }

}  // namespace platform::codecs
