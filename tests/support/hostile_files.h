#pragma once
// Small files that claim huge pictures: each costs a few hundred bytes to a couple of MB on
// disk and would cost up to gigabytes of memory or many seconds if decoded naively.

#include <cstdint>
#include <string>

// A zlib stream that inflates to `count` zero bytes.
std::string zlib_zeros(std::uint64_t count);

// A GIF with a logical screen of screen_w x screen_h and one frame of frame_w x frame_h whose
// LZW data is all index 0, at the top left corner.
std::string gif_zero_frame(std::uint16_t screen_w, std::uint16_t screen_h, std::uint16_t frame_w,
                           std::uint16_t frame_h);
// An 8-bit run-length BMP of width x height (bottom-up) whose data is only "end of bitmap".
std::string bmp_rle_end_only(std::int32_t width, std::int32_t height);
// An 8-bit grey PNG of width x height, all black.
std::string png_zeros(std::uint32_t width, std::uint32_t height, bool interlaced);
// The same in 16-bit RGBA: eight times the data, decoded far more slowly.
std::string png_zeros_rgba16(std::uint32_t width, std::uint32_t height);
// An 8-bit grey TIFF of width x height in strips of 64 rows that all point at one deflate
// strip of zeros.
std::string tiff_reused_strip(std::uint32_t width, std::uint32_t height);
// A greyscale progressive JPEG of width x height with only its DC scan, one bit per block.
std::string jpeg_dc_only(std::uint16_t width, std::uint16_t height);
// A 16 x 16 grey PNG with a `type` chunk before its image data whose length field claims just
// under 2 GB; the few hundred bytes after it (the image data and end) are all the file has.
std::string png_oversized_chunk(const char* type);
