#pragma once
// Where a baseline JPEG's entropy-coded data may be cut into bands that decode on their own:
// at restart markers that fall on a boundary between MCU rows. Plain byte reading, no decoder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform::codecs {

// A restart interval that begins an MCU row.
struct RestartCut {
    std::uint32_t mcu_row = 0;
    std::size_t offset = 0;  // its first byte in the file, just after the restart marker
};

struct RestartLayout {
    // SOI and every segment a band needs to decode (tables, frame, restart interval, JFIF and
    // Adobe markers), ending with the SOS segment; APPn data and comments left out.
    std::vector<std::uint8_t> header;
    std::size_t height_at = 0;  // the frame's two height bytes in `header`
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mcu_height = 0;  // rows of pixels
    std::uint32_t mcu_rows = 0;
    std::vector<RestartCut> cuts;  // ascending; the first is row 0 at the start of the data
    std::size_t data_end = 0;      // the EOI marker
};

// The layout of a single-scan Huffman-coded file with restart intervals whose markers are all
// present and in sequence; nothing for any other file (progressive, no restart interval,
// truncated, markers missing or out of order), which then decodes whole.
std::optional<RestartLayout> find_restart_layout(Bytes file);

// Numbers the restart markers in entropy-coded `data` 0, 1, 2... as at the start of a scan.
void renumber_restarts(std::span<std::uint8_t> data);

}  // namespace platform::codecs
