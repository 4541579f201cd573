#pragma once
// libjpeg-turbo's decompressor with our error handling, and its scaled decode of one JPEG held
// in memory: the whole file, or one band of it cut out as a JPEG of its own.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/codecs/codec.h"
#include "platform/codecs/jpeg_coefficients.h"

namespace platform::codecs {

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool truncated = false;
};

// Owns a decompressor; create() must run after setjmp so its own failures land there too.
struct Decompress {
    CoefficientMemory coefficients;
    jpeg_decompress_struct cinfo{};
    JpegErrors err{};
    bool created = false;

    Decompress();
    ~Decompress();
    void create(Bytes file);
    Decompress(const Decompress&) = delete;
    Decompress& operator=(const Decompress&) = delete;
};

// Decodes `file` at 1/`divisor`, which must come out at `size`, and gives every row to `sink`
// as BGRA (CMYK converted). `chunk` is the caller's scratch memory, reused between calls.
std::int32_t decode_scaled(Bytes file, unsigned divisor, ImageSize size, RowSink sink,
                           std::vector<std::uint8_t>& chunk);

// True when a decode at 1/`divisor` upsamples a component vertically, so that an output row
// reads the sample rows above and below its own: a band then needs its neighbours' rows to
// match a whole decode. False too when the header cannot be read.
bool upsamples_vertically(Bytes file, unsigned divisor);

}  // namespace platform::codecs
