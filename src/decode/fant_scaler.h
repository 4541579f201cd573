#pragma once
// Area-averaging scaler (WIC's "Fant") for premultiplied BGRA, fed whole or row by row.

#include <cstdint>
#include <vector>

#include "platform/imaging.h"

// Weights of one axis: output index i takes source indexes first[i] onwards, with the weights
// from offset[i] to offset[i + 1].
struct FantTaps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> offset;  // one extra at the end
    std::vector<std::uint32_t> weights;
};

// The column taps with the same number of weights for every output index.
struct FantPaddedTaps {
    std::uint32_t span = 0;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> weights;  // span per output index
};

// Scales source rows as they arrive into `dst`. Keeps one row of sums of the source's width:
// the source itself is never held whole. Rows may come bottom row first (`bottom_up`), as a
// bottom-up BMP gives them.
struct FantStream {
    platform::ImageSize src_size;
    platform::ImageSize dst_size;
    std::uint8_t* dst = nullptr;  // dst_size.width * dst_size.height * 4 bytes, not owned
    bool bottom_up = false;
    FantPaddedTaps columns;
    FantTaps rows;
    std::vector<std::int32_t> sum;  // the output row being gathered, per source value
    std::vector<std::int16_t> mixed;
    std::uint32_t next_source_row = 0;  // counted in arrival order
    std::uint32_t next_output_row = 0;
};

// Sets up a stream; allocates everything it will need (may throw std::bad_alloc).
void start_fant_stream(FantStream* stream, platform::ImageSize src_size, std::uint8_t* dst,
                       platform::ImageSize dst_size, bool bottom_up);
// Adds `count` source rows (rows of src_size.width * 4 bytes, one after another); null rows are
// fully transparent. Rows past the source's height are ignored.
void push_fant_rows(FantStream* stream, const std::uint8_t* rows, std::uint32_t count);
// True once every output row is written.
bool fant_stream_done(const FantStream& stream);

// Scales `src` (rows of src_size.width * 4 bytes) into `dst` (rows of dst_size.width * 4 bytes).
// Each output pixel is the exact area average of the source pixels it covers.
void fant_scale(const std::uint8_t* src, platform::ImageSize src_size, std::uint8_t* dst,
                platform::ImageSize dst_size);
