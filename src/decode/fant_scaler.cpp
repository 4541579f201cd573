#include "decode/fant_scaler.h"

#include <algorithm>
#include <vector>

namespace {

// Weights of one axis sum to 2^16 per output pixel; with 16.8 intermediate values the vertical
// sums stay below 2^32.
constexpr std::uint32_t WEIGHT_ONE = 1u << 16;

struct Taps {
    std::vector<std::uint32_t> first;   // first source index of each output index
    std::vector<std::uint32_t> offset;  // where its weights start in `weights`; one extra at the end
    std::vector<std::uint32_t> weights;
};

// Output index i covers [i * from, (i + 1) * from) and source index j covers [j * to, (j + 1) * to).
Taps make_taps(std::uint32_t from, std::uint32_t to) {
    Taps taps;
    taps.first.resize(to);
    taps.offset.resize(to + 1);
    taps.weights.reserve(std::size_t{to} * (from / to + 2));
    for (std::uint64_t i = 0; i < to; ++i) {
        const std::uint64_t begin = i * from, end = (i + 1) * from;
        const std::uint64_t first = begin / to, last = (end - 1) / to;
        taps.first[i] = static_cast<std::uint32_t>(first);
        taps.offset[i] = static_cast<std::uint32_t>(taps.weights.size());
        std::uint32_t given = 0;
        for (std::uint64_t j = first; j <= last; ++j) {
            const std::uint64_t overlap = std::min((j + 1) * to, end) - std::max(j * to, begin);
            const auto weight = static_cast<std::uint32_t>(overlap * WEIGHT_ONE / from);
            taps.weights.push_back(weight);
            given += weight;
        }
        // Rounding leftovers go to the largest tap so every set sums to exactly one.
        auto largest = std::max_element(taps.weights.begin() + taps.offset[i], taps.weights.end());
        *largest += WEIGHT_ONE - given;
    }
    taps.offset[to] = static_cast<std::uint32_t>(taps.weights.size());
    return taps;
}

// One source row to the output width, in 16.8 fixed point.
void scale_row(const std::uint8_t* src, const Taps& taps, std::uint32_t width, std::uint32_t* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = src + std::size_t{taps.first[x]} * 4;
        std::uint32_t b = 0, g = 0, r = 0, a = 0;
        for (std::uint32_t k = taps.offset[x]; k < taps.offset[x + 1]; ++k, p += 4) {
            const std::uint32_t w = taps.weights[k];
            b += p[0] * w;
            g += p[1] * w;
            r += p[2] * w;
            a += p[3] * w;
        }
        out[0] = (b + 128) >> 8;
        out[1] = (g + 128) >> 8;
        out[2] = (r + 128) >> 8;
        out[3] = (a + 128) >> 8;
        out += 4;
    }
}

}  // namespace

void fant_scale(const std::uint8_t* src, platform::ImageSize src_size, std::uint8_t* dst,
                platform::ImageSize dst_size) {
    const Taps columns = make_taps(src_size.width, dst_size.width);
    const Taps rows = make_taps(src_size.height, dst_size.height);
    const std::size_t values = std::size_t{dst_size.width} * 4;
    const std::size_t src_stride = std::size_t{src_size.width} * 4;
    std::vector<std::uint32_t> row(values), sum(values);
    std::uint32_t cached = UINT32_MAX;  // the source row now in `row`; neighbours share one
    for (std::uint32_t y = 0; y < dst_size.height; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        std::uint32_t sy = rows.first[y];
        for (std::uint32_t k = rows.offset[y]; k < rows.offset[y + 1]; ++k, ++sy) {
            if (sy != cached) {
                scale_row(src + sy * src_stride, columns, dst_size.width, row.data());
                cached = sy;
            }
            const std::uint32_t w = rows.weights[k];
            for (std::size_t i = 0; i < values; ++i) sum[i] += row[i] * w;
        }
        std::uint8_t* out = dst + y * values;
        for (std::size_t i = 0; i < values; ++i) out[i] = static_cast<std::uint8_t>((sum[i] + (1u << 23)) >> 24);
    }
}
