#pragma once
// One HEVC picture decoded with libde265, kept in the decoder's own planes: libheif would copy
// it, turn it into RGB and back before handing Y'CbCr on.

#include <cstdint>
#include <memory>

#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/ycbcr_rows.h"

namespace platform::codecs {

struct HevcFrame {
    std::shared_ptr<void> decoder;  // owns the planes
    YcbcrPlanes planes;
    // The stream's own colour description (its VUI), for a file without an nclx box.
    std::uint16_t matrix_coefficients = 2;
    bool full_range = false;
};

// IMAGING_BAD_DATA when no 8-bit picture of the size the file gives comes out. A stream coded in
// rows that may be decoded side by side (wavefronts) or in tiles uses up to `threads` threads.
std::int32_t decode_hevc(const HevcItem& picture, std::uint32_t threads, HevcFrame* frame);

}  // namespace platform::codecs
