#pragma once
// The CF_DIB block of a copy: BITMAPINFOHEADER, then bottom-up rows of straight-alpha BGRA.

#include <cstdint>
#include <vector>

#include "decode/decoded.h"

constexpr std::uint32_t CLIPBOARD_DIB_HEADER_SIZE = 40;

// Empty when the block cannot be allocated.
std::vector<std::uint8_t> make_clipboard_dib(const DecodedPixels& pixels);
