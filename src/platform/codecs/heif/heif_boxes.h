#pragma once
// The coded bytes of a HEIF file's primary picture when it is one plain HEVC picture: no grid,
// no rotation, mirroring or cropping to apply, stored in one piece of the file. Such a picture
// can go straight to the HEVC decoder; anything else is left to libheif.

#include <cstdint>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform::codecs {

struct PlainHevcPicture {
    std::vector<Bytes> headers;     // VPS, SPS, PPS and SEI units from the hvcC box
    Bytes data;                     // NAL units, each after a big-endian length
    std::uint32_t length_size = 4;  // bytes in each of those lengths: 1, 2 or 4
    ImageSize size;                 // from the ispe box
};

// False when the primary picture is anything else or the boxes do not add up.
bool find_plain_hevc_picture(Bytes file, PlainHevcPicture* picture);

}  // namespace platform::codecs
