#pragma once
// Area-averaging scaler (WIC's "Fant") for premultiplied BGRA.

#include <cstdint>

#include "platform/imaging.h"

// Scales `src` (rows of src_size.width * 4 bytes) into `dst` (rows of dst_size.width * 4 bytes).
// Each output pixel is the exact area average of the source pixels it covers. Works a row at a
// time: besides the two images it keeps only a few rows of the output's width.
void fant_scale(const std::uint8_t* src, platform::ImageSize src_size, std::uint8_t* dst,
                platform::ImageSize dst_size);
