#pragma once
// A JPEG with restart markers at MCU-row boundaries decoded in bands on several threads: each
// band is cut out as a JPEG of its own (the file's tables, a frame as tall as the band, the
// band's entropy-coded data with its restart markers numbered afresh), decoded by libjpeg-turbo
// at the same scale as the whole, and its rows handed on in order.

#include <cstdint>

#include "platform/codecs/codec.h"
#include "platform/codecs/jpeg_restarts.h"

namespace platform::codecs {

// Gives every row of `file` at 1/`divisor` (which comes out at `size`) to `sink` on the calling
// thread, top to bottom, decoding on up to `threads` threads (the caller's among them). The
// rows are those of libjpeg-turbo's decode of the whole file; a file too small for two bands
// is decoded whole.
std::int32_t decode_in_bands(Bytes file, const RestartLayout& layout, unsigned divisor,
                             ImageSize size, std::uint32_t threads, RowSink sink);

}  // namespace platform::codecs
