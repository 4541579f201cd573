#include "decode/fant_scaler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Weights sum to 2^14 on both axes, so they fit the signed 16-bit multiply-adds. The row pass
// leaves 8.7 fixed-point values (at most 32640, again 16-bit), and every sum stays below 2^31.
constexpr std::uint32_t ROW_WEIGHT_ONE = 1u << 14;
constexpr int ROW_SHIFT = 7;
constexpr std::uint32_t COLUMN_WEIGHT_ONE = 1u << 14;
constexpr int FINAL_SHIFT = 7 + 14;

// Output index i covers [i * from, (i + 1) * from) and source index j covers
// [j * to, (j + 1) * to).
FantTaps make_taps(std::uint32_t from, std::uint32_t to, std::uint32_t one) {
    FantTaps taps;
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
            const auto weight = static_cast<std::uint32_t>(overlap * one / from);
            taps.weights.push_back(weight);
            given += weight;
        }
        // Rounding leftovers go to the largest tap so every set sums to exactly one.
        auto largest = std::max_element(taps.weights.begin() + taps.offset[i], taps.weights.end());
        *largest += one - given;
    }
    taps.offset[to] = static_cast<std::uint32_t>(taps.weights.size());
    return taps;
}

// `readable`: how many pixels of a row the padded taps may read.
FantPaddedTaps pad(const FantTaps& taps, std::uint32_t readable) {
    FantPaddedTaps padded;
    const std::size_t count = taps.first.size();
    for (std::size_t i = 0; i < count; ++i)
        padded.span = std::max(padded.span, taps.offset[i + 1] - taps.offset[i]);
    padded.span += padded.span % 2;  // pairs of taps; the row carries one spare pixel for this
    padded.first = taps.first;
    padded.weights.assign(count * padded.span, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t n = taps.offset[i + 1] - taps.offset[i];
        // Near the end, start earlier so the padded reads stay inside the row.
        const std::uint32_t shift = std::min(
            padded.first[i], padded.span - std::min(padded.span, readable - padded.first[i]));
        padded.first[i] -= shift;
        for (std::uint32_t k = 0; k < n; ++k)
            padded.weights[i * padded.span + shift + k] = taps.weights[taps.offset[i] + k];
    }
    return padded;
}

// sum[i] += wa * a[i] + wb * b[i] for n values.
void add_rows(const std::uint8_t* a, const std::uint8_t* b, std::int32_t wa, std::int32_t wb,
              std::int32_t* sum, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi32(
        static_cast<int>(static_cast<std::uint32_t>(wa) | static_cast<std::uint32_t>(wb) << 16));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // a0 b0 a1 b1 ... as 16-bit pairs: one multiply-add gives wa * a + wb * b per value.
        const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
        const __m128i parts[4] = {_mm_unpacklo_epi8(lo, zero), _mm_unpackhi_epi8(lo, zero),
                                  _mm_unpacklo_epi8(hi, zero), _mm_unpackhi_epi8(hi, zero)};
        for (int q = 0; q < 4; ++q) {
            auto* at = reinterpret_cast<__m128i*>(sum + i + 4 * q);
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_madd_epi16(parts[q], w)));
        }
    }
#endif
    for (; i < n; ++i) sum[i] += wa * a[i] + wb * b[i];
}

// The column pass over one row of 8.7 fixed-point values (at most 32640, so they fit signed
// 16 bits), two taps at a time: the spans are padded to an even length.
void scale_row(const std::int16_t* src, const FantPaddedTaps& taps, std::uint32_t width,
               std::uint8_t* out) {
    const std::uint32_t* weights = taps.weights.data();
    for (std::uint32_t x = 0; x < width; ++x, weights += taps.span, out += 4) {
        const std::int16_t* p = src + std::size_t{taps.first[x]} * 4;
#if defined(__SSE2__)
        __m128i sum = _mm_set1_epi32(1 << (FINAL_SHIFT - 1));
        for (std::uint32_t k = 0; k < taps.span; k += 2, p += 8) {
            // b0 g0 r0 a0 b1 g1 r1 a1 -> b0 b1 g0 g1 r0 r1 a0 a1, then one multiply-add per
            // channel.
            const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i w = _mm_set1_epi32(static_cast<int>(weights[k] | weights[k + 1] << 16));
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(_mm_unpacklo_epi16(pair, _mm_srli_si128(pair, 8)), w));
        }
        sum = _mm_srai_epi32(sum, FINAL_SHIFT);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
        const int packed = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &packed, 4);
#else
        std::int32_t sum[4] = {1 << (FINAL_SHIFT - 1), 1 << (FINAL_SHIFT - 1),
                               1 << (FINAL_SHIFT - 1), 1 << (FINAL_SHIFT - 1)};
        for (std::uint32_t k = 0; k < taps.span; ++k, p += 4)
            for (int c = 0; c < 4; ++c) sum[c] += p[c] * static_cast<std::int32_t>(weights[k]);
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<std::uint8_t>(std::clamp(sum[c] >> FINAL_SHIFT, 0, 255));
#endif
    }
}

// The output row being gathered is complete: scale it across and start the next.
void finish_output_row(FantStream* s) {
    const std::size_t values = s->sum.size();
    for (std::size_t i = 0; i < values; ++i)
        s->mixed[i] = static_cast<std::int16_t>(s->sum[i] >> ROW_SHIFT);
    const std::uint32_t y =
        s->bottom_up ? s->dst_size.height - 1 - s->next_output_row : s->next_output_row;
    scale_row(s->mixed.data(), s->columns, s->dst_size.width,
              s->dst + std::size_t{y} * s->dst_size.width * 4);
    std::fill(s->sum.begin(), s->sum.end(), 1 << (ROW_SHIFT - 1));
    ++s->next_output_row;
}

std::uint32_t last_source_row(const FantTaps& taps, std::uint32_t output) {
    return taps.first[output] + (taps.offset[output + 1] - taps.offset[output]) - 1;
}

std::int32_t weight(const FantTaps& taps, std::uint32_t output, std::uint32_t source) {
    return static_cast<std::int32_t>(taps.weights[taps.offset[output] + source - taps.first[output]]);
}

// Adds source row `j` to every output row it still covers.
void add_source_row(FantStream* s, const std::uint8_t* row, std::uint32_t j) {
    while (s->next_output_row < s->dst_size.height &&
           s->rows.first[s->next_output_row] <= j) {
        const std::uint32_t i = s->next_output_row;
        if (row) add_rows(row, row, weight(s->rows, i, j), 0, s->sum.data(), s->sum.size());
        if (j != last_source_row(s->rows, i)) return;
        finish_output_row(s);
    }
}

}  // namespace

void start_fant_stream(FantStream* s, platform::ImageSize src_size, std::uint8_t* dst,
                       platform::ImageSize dst_size, bool bottom_up) {
    s->src_size = src_size;
    s->dst_size = dst_size;
    s->dst = dst;
    s->bottom_up = bottom_up;
    s->columns =
        pad(make_taps(src_size.width, dst_size.width, COLUMN_WEIGHT_ONE), src_size.width + 1);
    s->rows = make_taps(src_size.height, dst_size.height, ROW_WEIGHT_ONE);
    const std::size_t src_values = std::size_t{src_size.width} * 4;
    s->sum.assign(src_values, 1 << (ROW_SHIFT - 1));
    s->mixed.assign(src_values + 4, 0);  // one spare pixel, always zero
    s->next_source_row = 0;
    s->next_output_row = 0;
}

// Rows first: each output row is the weighted sum of the few source rows it covers (long
// contiguous loops the compiler vectorises), then that one row is scaled across. Two source
// rows of the same output row are added in one pass.
void push_fant_rows(FantStream* s, const std::uint8_t* rows, std::uint32_t count) {
    const std::size_t row_bytes = s->sum.size();
    count = std::min(count, s->src_size.height - std::min(s->src_size.height, s->next_source_row));
    for (std::uint32_t k = 0; k < count;) {
        const std::uint32_t j = s->next_source_row;
        const std::uint8_t* a = rows ? rows + k * row_bytes : nullptr;
        const std::uint32_t i = s->next_output_row;
        if (i < s->dst_size.height && k + 1 < count && s->rows.first[i] <= j &&
            j < last_source_row(s->rows, i)) {
            // j and j + 1 both belong to output row i, and j to no later one.
            if (a) add_rows(a, a + row_bytes, weight(s->rows, i, j), weight(s->rows, i, j + 1),
                            s->sum.data(), row_bytes);
            if (j + 1 == last_source_row(s->rows, i)) {
                finish_output_row(s);
                // The shared row also starts the next output rows.
                add_source_row(s, a ? a + row_bytes : nullptr, j + 1);
            }
            s->next_source_row += 2;
            k += 2;
            continue;
        }
        add_source_row(s, a, j);
        ++s->next_source_row;
        ++k;
    }
}

bool fant_stream_done(const FantStream& s) { return s.next_output_row >= s.dst_size.height; }

void fant_scale(const std::uint8_t* src, platform::ImageSize src_size, std::uint8_t* dst,
                platform::ImageSize dst_size) {
    FantStream stream;
    start_fant_stream(&stream, src_size, dst, dst_size, false);
    push_fant_rows(&stream, src, src_size.height);
}
