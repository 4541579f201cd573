#include "platform/codecs/heif/ycbcr_rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::codecs {

namespace {

// Fixed-point (16 fractional bits) factors of the conversion.
struct Factors {
    std::int32_t luma;  // times the sample, plus luma_offset
    std::int32_t luma_offset;
    std::int32_t cr_r;  // times (sample - 128)
    std::int32_t cb_b;
    std::int32_t cb_g;
    std::int32_t cr_g;
};

Factors factors_of(const YcbcrMatrix& m) {
    const double luma = m.full_range ? 1.0 : 255.0 / 219.0;
    const double chroma = m.full_range ? 1.0 : 255.0 / 224.0;
    const double kg = 1.0 - m.kr - m.kb;
    const auto fixed = [](double value) {
        return static_cast<std::int32_t>(std::lround(value * 65536.0));
    };
    return {fixed(luma),
            fixed(m.full_range ? 0.0 : -16.0 * luma) + 32768,  // the half rounds the sum
            fixed(2.0 * (1.0 - m.kr) * chroma),
            fixed(2.0 * (1.0 - m.kb) * chroma),
            fixed(-2.0 * m.kb * (1.0 - m.kb) / kg * chroma),
            fixed(-2.0 * m.kr * (1.0 - m.kr) / kg * chroma)};
}

// What the chroma adds to each channel, one value per pixel of a row (and one past an odd
// width). Each pixel takes the chroma sample that covers it, unblended, as libheif does: a colour
// edge between two samples stays as sharp as libheif shows it.
struct ChromaTerms {
    std::vector<std::int32_t> b, g, r;
};

void chroma_terms(const YcbcrPlanes& planes, std::uint32_t c_row, const Factors& f,
                  ChromaTerms* terms) {
    const std::uint8_t* cb = planes.cb + static_cast<std::int64_t>(c_row) * planes.c_stride;
    const std::uint8_t* cr = planes.cr + static_cast<std::int64_t>(c_row) * planes.c_stride;
    // Straight loops over the chroma samples, each written to the one or two pixels it covers.
    const std::uint32_t samples = (planes.width + (1u << planes.shift_x) - 1) >> planes.shift_x;
    std::int32_t* b = terms->b.data();
    std::int32_t* g = terms->g.data();
    std::int32_t* r = terms->r.data();
    const auto term = [&](std::uint32_t c, std::int32_t* tb, std::int32_t* tg, std::int32_t* tr) {
        const std::int32_t u = cb[c] - 128;
        const std::int32_t v = cr[c] - 128;
        *tb = u * f.cb_b;
        *tg = u * f.cb_g + v * f.cr_g;
        *tr = v * f.cr_r;
    };
    if (planes.shift_x == 0) {
        for (std::uint32_t c = 0; c < samples; ++c) term(c, &b[c], &g[c], &r[c]);
        return;
    }
    for (std::uint32_t c = 0; c < samples; ++c) {
        term(c, &b[2 * c], &g[2 * c], &r[2 * c]);
        b[2 * c + 1] = b[2 * c], g[2 * c + 1] = g[2 * c], r[2 * c + 1] = r[2 * c];
    }
}

std::int32_t channel(std::int32_t fixed) { return std::clamp(fixed >> 16, 0, 255); }

// One row converted to BGRA pixels (B in the lowest byte, as memory holds them on the little-
// endian machines this runs on), each channel clipped as it is.
void convert_row(const std::uint8_t* luma, const ChromaTerms& terms, std::uint32_t width,
                 const Factors& f, std::uint32_t* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::int32_t base = luma[x] * f.luma + f.luma_offset;
        out[x] = static_cast<std::uint32_t>(channel(base + terms.b[x])) |
                 static_cast<std::uint32_t>(channel(base + terms.g[x])) << 8 |
                 static_cast<std::uint32_t>(channel(base + terms.r[x])) << 16 | 0xFF000000u;
    }
}

// One row converted and clipped, added to the sums of its columns: a reduction averages the
// colours libheif shows, not the samples, which differ where a saturated colour clips.
struct ColumnSums {
    std::vector<std::uint32_t> b, g, r;
};

void add_row(const std::uint8_t* luma, const ChromaTerms& terms, std::uint32_t width,
             const Factors& f, ColumnSums* sums) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::int32_t base = luma[x] * f.luma + f.luma_offset;
        sums->b[x] += static_cast<std::uint32_t>(channel(base + terms.b[x]));
        sums->g[x] += static_cast<std::uint32_t>(channel(base + terms.g[x]));
        sums->r[x] += static_cast<std::uint32_t>(channel(base + terms.r[x]));
    }
}

// Each output pixel the rounded mean of a `factor` x `rows` block of the sums, the last column
// taking what is left. Division by a reciprocal: exact for sums below 2^16 and counts up to 64.
void average_columns(const ColumnSums& sums, std::uint32_t width, std::uint32_t factor,
                     std::uint32_t rows, std::uint8_t* out) {
    const auto reciprocal_of = [](std::uint32_t count) {
        return ((std::uint64_t{1} << 32) + count - 1) / count;
    };
    const std::uint64_t whole = reciprocal_of(factor * rows);
    for (std::uint32_t left = 0; left < width; left += factor, out += 4) {
        const std::uint32_t right = std::min(width, left + factor);
        std::uint32_t b = 0, g = 0, r = 0;
        for (std::uint32_t x = left; x < right; ++x) b += sums.b[x], g += sums.g[x], r += sums.r[x];
        const std::uint32_t count = (right - left) * rows;
        const std::uint64_t reciprocal = right - left == factor ? whole : reciprocal_of(count);
        const auto mean = [&](std::uint32_t total) {
            return static_cast<std::uint8_t>(((total + count / 2) * reciprocal) >> 32);
        };
        out[0] = mean(b), out[1] = mean(g), out[2] = mean(r), out[3] = 255;
    }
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
    if (factor == 0 || factor > 8 || planes.width == 0 || planes.height == 0)
        return IMAGING_BAD_DATA;
    const std::uint32_t width = planes.width;
    const std::uint32_t out_width = (width + factor - 1) / factor;
    const Factors f = factors_of(matrix);
    const bool grey = planes.cb == nullptr || planes.cr == nullptr;
    // A grey picture adds nothing; a coloured one fills these in for each chroma row in turn.
    const std::size_t covered = std::size_t{width} + 1;
    ChromaTerms terms{std::vector<std::int32_t>(covered), std::vector<std::int32_t>(covered),
                      std::vector<std::int32_t>(covered)};
    std::uint32_t terms_row = UINT32_MAX;
    const auto luma_row = [&](std::uint32_t y) {
        if (!grey && y >> planes.shift_y != terms_row) {
            terms_row = y >> planes.shift_y;
            chroma_terms(planes, terms_row, f, &terms);
        }
        return planes.y + static_cast<std::int64_t>(y) * planes.y_stride;
    };
    if (factor == 1) {
        std::vector<std::uint32_t> pixels(width);
        for (std::uint32_t y = 0; y < planes.height; ++y) {
            convert_row(luma_row(y), terms, width, f, pixels.data());
            if (const std::int32_t hr =
                    give_rows(sink, reinterpret_cast<const std::uint8_t*>(pixels.data()), 1))
                return hr;
        }
        return 0;
    }
    std::vector<std::uint8_t> row(std::size_t{out_width} * 4);
    ColumnSums sums{std::vector<std::uint32_t>(width), std::vector<std::uint32_t>(width),
                    std::vector<std::uint32_t>(width)};
    for (std::uint32_t top = 0; top < planes.height; top += factor) {
        const std::uint32_t rows = std::min(factor, planes.height - top);
        for (std::vector<std::uint32_t>* sum : {&sums.b, &sums.g, &sums.r})
            std::fill(sum->begin(), sum->end(), 0u);
        for (std::uint32_t y = top; y < top + rows; ++y)
            add_row(luma_row(y), terms, width, f, &sums);
        average_columns(sums, width, factor, rows, row.data());
        if (const std::int32_t hr = give_rows(sink, row.data(), 1)) return hr;
    }
    return 0;
}

}  // namespace platform::codecs
