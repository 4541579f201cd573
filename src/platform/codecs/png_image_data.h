#pragma once
// The image data of a plain PNG (8-bit samples, not interlaced, no tRNS) read without libpng:
// ISA-L inflates several times faster than zlib, and the rows are unfiltered here.

#include <cstdint>

#include "platform/codecs/codec.h"

namespace platform::codecs {

// Samples per pixel of the PNG colour types read here: 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA.
// Rows go to `sink` as premultiplied BGRA, a band at a time. `file` is the whole PNG, whose
// header libpng has already read and checked.
std::int32_t decode_plain_png(Bytes file, ImageSize size, std::uint32_t channels, RowSink sink);

}  // namespace platform::codecs
