#pragma once
// The coded bytes of a HEIF file's primary picture when the HEVC decoder can take them straight:
// one HEVC picture, or a grid of HEVC tiles, each stored in one piece of the file, turned and
// mirrored at most (no cropping). Anything else is left to libheif.

#include <cstdint>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform::codecs {

// One coded HEVC picture.
struct HevcItem {
    std::vector<Bytes> headers;     // VPS, SPS, PPS and SEI units from the hvcC box
    Bytes data;                     // NAL units, each after a big-endian length
    std::uint32_t length_size = 4;  // bytes in each of those lengths: 1, 2 or 4
    ImageSize size;                 // from the ispe box
};

struct HevcImage {
    // One picture, or a grid's tiles row by row, all of one size (a multiple of 8 on each side).
    std::vector<HevcItem> tiles;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    bool grid = false;
    // The picture as stored: a grid's tiles reach past it on the right and at the bottom.
    ImageSize size;
    // The irot and imir properties, in their order, as the EXIF orientation that shows it.
    std::int32_t orientation = 1;
};

// False when the primary picture is anything else or the boxes do not add up.
bool find_hevc_image(Bytes file, HevcImage* image);

}  // namespace platform::codecs
