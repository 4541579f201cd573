#include "platform/codecs/heif/ycbcr_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace platform::codecs {

namespace {

// The samples [begin, end) of a plane subsampled by `shift` that one output pixel averages.
struct Span {
    std::uint32_t begin;
    std::uint32_t end;
};

// One span per output pixel along a side; a plane coarser than the output repeats its samples.
std::vector<Span> spans(std::uint32_t out_count, std::uint32_t factor, std::uint32_t shift,
                        std::uint32_t plane_count) {
    std::vector<Span> out(out_count);
    for (std::uint32_t i = 0; i < out_count; ++i) {
        const auto at = [&](std::uint32_t n) {
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>((std::uint64_t{n} * factor) >> shift, plane_count));
        };
        const std::uint32_t begin = std::min(at(i), plane_count - 1);
        out[i] = {begin, std::max(begin + 1, at(i + 1))};
    }
    return out;
}

// Averages the rows `rows` of a plane `width` samples wide into one row, one value per column
// span.
void average_rows(const std::uint8_t* plane, std::int64_t stride, std::uint32_t width, Span rows,
                  const std::vector<Span>& columns, std::vector<std::uint32_t>& sums,
                  std::uint8_t* out) {
    std::fill(sums.begin(), sums.begin() + width, 0u);
    for (std::uint32_t y = rows.begin; y < rows.end; ++y) {
        const std::uint8_t* row = plane + static_cast<std::int64_t>(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) sums[x] += row[x];
    }
    const std::uint32_t height = rows.end - rows.begin;
    for (std::size_t x = 0; x < columns.size(); ++x) {
        std::uint32_t total = 0;
        for (std::uint32_t s = columns[x].begin; s < columns[x].end; ++s) total += sums[s];
        const std::uint32_t count = (columns[x].end - columns[x].begin) * height;
        out[x] = static_cast<std::uint8_t>((total + count / 2) / count);
    }
}

// Fixed-point (16 fractional bits) contributions of each 8-bit sample value.
struct Tables {
    std::array<std::int32_t, 256> y{}, cr_r{}, cb_b{}, cb_g{}, cr_g{};
};

Tables make_tables(const YcbcrMatrix& m) {
    Tables t;
    const double kg = 1.0 - m.kr - m.kb;
    for (int v = 0; v < 256; ++v) {
        const double luma = m.full_range ? v : (v - 16) * 255.0 / 219.0;
        const double chroma = m.full_range ? v - 128 : (v - 128) * 255.0 / 224.0;
        const auto fixed = [](double value) {
            return static_cast<std::int32_t>(std::lround(value * 65536.0));
        };
        t.y[v] = fixed(luma) + 32768;  // rounds the sum
        t.cr_r[v] = fixed(2.0 * (1.0 - m.kr) * chroma);
        t.cb_b[v] = fixed(2.0 * (1.0 - m.kb) * chroma);
        t.cb_g[v] = fixed(-2.0 * m.kb * (1.0 - m.kb) / kg * chroma);
        t.cr_g[v] = fixed(-2.0 * m.kr * (1.0 - m.kr) / kg * chroma);
    }
    return t;
}

std::uint8_t to_byte(std::int32_t fixed) {
    return static_cast<std::uint8_t>(std::clamp(fixed >> 16, 0, 255));
}

}  // namespace

bool ycbcr_matrix_of(std::uint16_t matrix_coefficients, bool full_range, YcbcrMatrix* matrix) {
    matrix->full_range = full_range;
    switch (matrix_coefficients) {
        case 1:  // BT.709
            matrix->kr = 0.2126;
            matrix->kb = 0.0722;
            return true;
        case 2:  // unspecified: BT.601, as libheif takes it
        case 5:
        case 6:
            matrix->kr = 0.299;
            matrix->kb = 0.114;
            return true;
        case 9:  // BT.2020, non-constant luminance
            matrix->kr = 0.2627;
            matrix->kb = 0.0593;
            return true;
        default:
            return false;
    }
}

std::int32_t give_ycbcr_rows(const YcbcrPlanes& planes, const YcbcrMatrix& matrix,
                             std::uint32_t factor, RowSink sink) {
    if (factor == 0 || planes.width == 0 || planes.height == 0) return IMAGING_BAD_DATA;
    const std::uint32_t out_width = (planes.width + factor - 1) / factor;
    const std::uint32_t out_height = (planes.height + factor - 1) / factor;
    const bool grey = planes.cb == nullptr || planes.cr == nullptr;
    const std::uint32_t c_width = (planes.width + (1u << planes.shift_x) - 1) >> planes.shift_x;
    const std::uint32_t c_height = (planes.height + (1u << planes.shift_y) - 1) >> planes.shift_y;

    const std::vector<Span> y_columns = spans(out_width, factor, 0, planes.width);
    const std::vector<Span> y_rows = spans(out_height, factor, 0, planes.height);
    const std::vector<Span> c_columns = spans(out_width, factor, planes.shift_x, c_width);
    const std::vector<Span> c_rows = spans(out_height, factor, planes.shift_y, c_height);
    const Tables t = make_tables(matrix);

    std::vector<std::uint32_t> sums(std::max(planes.width, c_width));
    std::vector<std::uint8_t> luma(out_width), cb(out_width, 128), cr(out_width, 128);
    std::vector<std::uint8_t> row(std::size_t{out_width} * 4);
    for (std::uint32_t y = 0; y < out_height; ++y) {
        average_rows(planes.y, planes.y_stride, planes.width, y_rows[y], y_columns, sums,
                     luma.data());
        if (!grey) {
            average_rows(planes.cb, planes.c_stride, c_width, c_rows[y], c_columns, sums,
                         cb.data());
            average_rows(planes.cr, planes.c_stride, c_width, c_rows[y], c_columns, sums,
                         cr.data());
        }
        std::uint8_t* out = row.data();
        for (std::uint32_t x = 0; x < out_width; ++x, out += 4) {
            const std::int32_t base = t.y[luma[x]];
            out[0] = to_byte(base + t.cb_b[cb[x]]);
            out[1] = to_byte(base + t.cb_g[cb[x]] + t.cr_g[cr[x]]);
            out[2] = to_byte(base + t.cr_r[cr[x]]);
            out[3] = 255;
        }
        if (const std::int32_t hr = give_rows(sink, row.data(), 1)) return hr;
    }
    return 0;
}

}  // namespace platform::codecs
