#pragma once
// The byte forms of one copy as other X programs ask for them.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

// An RGBA PNG of a CF_DIB block; empty when the block is malformed or encoding fails.
std::vector<std::uint8_t> png_from_dib(const std::vector<std::uint8_t>& dib);
// A BMP file: BITMAPFILEHEADER followed by the CF_DIB block.
std::vector<std::uint8_t> bmp_from_dib(const std::vector<std::uint8_t>& dib);
// "file://" and the absolute path, percent-encoded except for unreserved characters and '/'.
std::string file_uri(const std::string& path);

}  // namespace platform::x11
