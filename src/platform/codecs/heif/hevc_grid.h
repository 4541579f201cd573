#pragma once
// A grid of HEVC tiles decoded on several threads, a decoder on each, and every tile reduced and
// converted into its own part of the output as soon as it is decoded: the whole picture is
// never held, as Y'CbCr or as RGB.

#include <cstdint>

#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/ycbcr_rows.h"

namespace platform::codecs {

struct GridColours {
    // The file's nclx matrix; without one, each tile's own (its VUI) as libheif takes it.
    bool from_file = false;
    YcbcrMatrix matrix;
};

// Gives the grid reduced by `factor` (1, 2, 4 or 8) to `sink`, as give_ycbcr_rows gives a whole
// picture, top row first, while the tiles below are still decoding. `threads` decode at once, the
// calling one among them. IMAGING_BAD_DATA when a tile gives no 8-bit picture of its size or
// has a matrix these rows do not handle; `*gave_rows` says whether the sink has had any row.
std::int32_t give_hevc_grid_rows(const HevcImage& grid, const GridColours& colours,
                                 std::uint32_t factor, std::uint32_t threads, RowSink sink,
                                 bool* gave_rows);

}  // namespace platform::codecs
