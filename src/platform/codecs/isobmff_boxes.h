#pragma once
// The boxes of an ISO base media file (HEIF, AVIF): sizes and types, and big-endian numbers read
// with bounds checks. Portable: the Windows imaging reads a HEIF's colours with it too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging.h"

namespace platform::codecs {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

// Big-endian numbers read one after another; reading past the end leaves `ok` false.
struct BoxReader {
    Bytes bytes;
    std::size_t at = 0;
    bool ok = true;

    std::uint64_t number(std::size_t size);
    // A full box's version; its flags go to `flags`.
    std::uint32_t version(std::uint32_t* flags = nullptr);
    Bytes rest() const { return bytes.subspan(at); }
};

struct Box {
    std::uint32_t type = 0;
    Bytes body;  // after the header
};

// The boxes laid one after another in `bytes`; false when one runs past the end.
bool boxes_of(Bytes bytes, std::vector<Box>* boxes);

const Box* find(const std::vector<Box>& boxes, std::uint32_t type);

// The top-level box of `type` when the file holds it whole; the file may be cut short after it.
const Box* find_top_box(Bytes file, std::uint32_t type, Box* box);

}  // namespace platform::codecs
