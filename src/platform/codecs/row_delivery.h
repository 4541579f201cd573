#pragma once
// Hands bands of decoded rows to the sink on a second thread while the codec decodes the next
// bands, so that decoding and scaling overlap. The second thread is started by the decoding
// thread and so runs at its priority: a preload's helper stays below the UI as the preload does.
// Small frames, and a machine that cannot start a thread, deliver on the decoding thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform::codecs {

struct RowDelivery {
    RowSink sink;
    std::size_t band_bytes = 0;
    std::size_t max_bands = 1;
    std::deque<std::vector<std::uint8_t>> bands;  // a deque: a new band moves no other
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::size_t> free_bands;
    std::deque<std::pair<std::size_t, std::uint32_t>> ready;  // band and its row count
    std::size_t current = 0;
    bool stopped = false;  // the sink said stop
    bool closing = false;
    std::thread thread;  // not joinable: delivered on the decoding thread

    RowDelivery() = default;
    RowDelivery(const RowDelivery&) = delete;
    RowDelivery& operator=(const RowDelivery&) = delete;
    ~RowDelivery();  // waits for the thread
};

// Frames with fewer pixels, and bands larger than this (a page stored as one strip), are
// delivered on the decoding thread: a thread would not pay, or would triple a large band.
constexpr std::uint64_t MIN_PIXELS_FOR_A_DELIVERY_THREAD = std::uint64_t{1} << 20;
constexpr std::size_t MAX_BAND_BYTES_FOR_A_DELIVERY_THREAD = std::size_t{8} << 20;

// Bands of `band_bytes` each; a second thread when `frame` is large and the bands are not. May
// throw std::bad_alloc.
void start_delivery(RowDelivery* delivery, RowSink sink, std::size_t band_bytes, ImageSize frame);
// The band to decode the next rows into; waits while every band is still being delivered.
std::uint8_t* next_band(RowDelivery* delivery);
// Hands on the band next_band gave with its first `rows` rows. 0, or IMAGING_CANCELLED once
// the sink has said stop.
std::int32_t deliver_band(RowDelivery* delivery, std::uint32_t rows);
// Waits until every band handed on has reached the sink and ends the thread; 0 or
// IMAGING_CANCELLED.
std::int32_t finish_delivery(RowDelivery* delivery);

}  // namespace platform::codecs
