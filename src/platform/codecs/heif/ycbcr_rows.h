#pragma once
// 8-bit Y'CbCr planes to opaque BGRA rows, as libheif converts them (each pixel takes the chroma
// sample covering it, each channel clipped), reduced by a whole factor: a block of rows is
// converted into column sums and averaged, so a picture shown at a half or a quarter is never
// held as whole-resolution RGB.

#include <cstdint>

#include "platform/codecs/codec.h"

namespace platform::codecs {

struct YcbcrPlanes {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* cb = nullptr;  // null for a grey picture
    const std::uint8_t* cr = nullptr;
    std::int64_t y_stride = 0;
    std::int64_t c_stride = 0;
    std::uint32_t width = 0;  // of the luma plane
    std::uint32_t height = 0;
    std::uint32_t shift_x = 0;  // chroma subsampling: 1 halves that direction (4:2:0, 4:2:2)
    std::uint32_t shift_y = 0;
};

// Kr and Kb of the matrix (BT.601: 0.299 and 0.114) and the range of the samples.
struct YcbcrMatrix {
    double kr = 0.299;
    double kb = 0.114;
    bool full_range = true;
};

// The matrix of ITU-T H.273 matrix_coefficients, or false for one these rows do not handle
// (identity, YCgCo, constant-luminance and the rare old ones).
bool ycbcr_matrix_of(std::uint16_t matrix_coefficients, bool full_range, YcbcrMatrix* matrix);

// Gives the picture reduced by `factor` (1 to 8; each output pixel averages a factor x factor
// block; the last ones take what is left) to `sink`: ceil(width / factor) x ceil(height / factor).
std::int32_t give_ycbcr_rows(const YcbcrPlanes& planes, const YcbcrMatrix& matrix,
                             std::uint32_t factor, RowSink sink);

}  // namespace platform::codecs
