#pragma once
// The byte forms of one copy as other X programs ask for them.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

// A PNG of a CF_DIB block, RGB when every pixel is opaque, else RGBA, compressed for speed; empty
// when the block is malformed, encoding fails or `cancel` turns true before the end.
std::vector<std::uint8_t> png_from_dib(const std::vector<std::uint8_t>& dib,
                                       const std::atomic<bool>& cancel);
// The BITMAPFILEHEADER that makes a BMP file of a CF_DIB block of `dib_size` bytes.
std::vector<std::uint8_t> bmp_file_header(std::size_t dib_size);
// "file://" and the absolute path, percent-encoded except for unreserved characters and '/'.
std::string file_uri(const std::string& path);

}  // namespace platform::x11
