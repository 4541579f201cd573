#pragma once
// Tells a running decode to stop: at once, or from a moment on. Set by the thread that owns
// the request, read by the decoding thread between rows.

#include <atomic>
#include <cstdint>
#include <limits>

struct DecodeCancel {
    static constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();
    // The platform::now_us time from which the decode stops; 0 stops it at once.
    std::atomic<std::int64_t> from_us{NEVER};
};

// True when `cancel` is given and its moment has come.
bool decode_cancelled(const DecodeCancel* cancel);
