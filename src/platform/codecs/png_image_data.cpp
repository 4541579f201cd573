#include "platform/codecs/png_image_data.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codecs/png_chunks.h"
#include "platform/codecs/row_delivery.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::codecs {

namespace {

// Output rows per band: enough to make each call to the sink worth it, few enough to stay in
// the caches.
constexpr std::size_t BAND_BYTES = 256u << 10;

// The IDAT chunks one after another, each checked against its CRC like any critical chunk.
struct IdatChunks {
    Bytes file;
    std::size_t next = 8;  // after the signature
    bool started = false;
};

enum class Chunk { data, end, broken };

Chunk next_idat(IdatChunks& chunks, Bytes* data) {
    const Bytes file = chunks.file;
    for (;;) {
        const std::optional<PngChunk> chunk = png_chunk_at(file, chunks.next);
        if (!chunk) return Chunk::broken;
        const bool idat = chunk->is("IDAT");
        if (!idat && chunks.started) return Chunk::end;
        chunks.next = chunk->next;
        if (!idat) continue;
        if (crc32_gzip_refl(0, chunk->type, 4 + std::uint64_t{chunk->data.size()}) != chunk->crc)
            return Chunk::broken;
        chunks.started = true;
        *data = chunk->data;
        return Chunk::data;
    }
}

// The image data's zlib stream as raw deflate: its two header bytes (which may straddle
// chunks) are checked and skipped. Its Adler-32 trailer is never reached, as with libpng,
// which stops after the last row.
bool skip_zlib_header(IdatChunks& chunks, Bytes* data) {
    std::uint8_t header[2];
    for (std::size_t have = 0; have < 2;) {
        if (data->empty()) {
            if (next_idat(chunks, data) != Chunk::data) return false;
            continue;
        }
        header[have++] = (*data)[0];
        *data = data->subspan(1);
    }
    const bool deflate = (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7;
    const bool preset_dictionary = (header[1] & 0x20) != 0;
    return deflate && !preset_dictionary && (header[0] * 256 + header[1]) % 31 == 0;
}

std::uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes a row's filter a byte at a time: `in` filtered, `above` the previous row unfiltered
// (zeros for the first), `out` this row unfiltered. `bpp`: bytes per pixel.
bool unfilter_bytes(std::uint8_t filter, const std::uint8_t* in, const std::uint8_t* above,
                    std::uint8_t* out, std::size_t bytes, std::size_t bpp) {
    const auto sum = [](unsigned a, unsigned b) { return static_cast<std::uint8_t>(a + b); };
    switch (filter) {
        case 0:
            std::memcpy(out, in, bytes);
            return true;
        case 1:
            for (std::size_t i = 0; i < bytes; ++i) out[i] = sum(in[i], i < bpp ? 0 : out[i - bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < bytes; ++i) out[i] = sum(in[i], above[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = sum(in[i], ((i < bpp ? 0 : out[i - bpp]) + above[i]) / 2);
            return true;
        case 4:
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = i < bpp ? sum(in[i], above[i])
                                 : sum(in[i], paeth(out[i - bpp], above[i], above[i - bpp]));
            return true;
        default:
            return false;
    }
}

#if defined(__SSE2__)
// Sub, Average and Paeth depend on the pixel to the left, so they go a pixel at a time, all of
// its channels at once in 16-bit lanes. Each pixel is read and written as 4 bytes: rows carry
// a spare byte at their end for the last pixel of 3.
__m128i load_pixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

void store_pixel(std::uint8_t* p, __m128i v) {
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(p, &packed, 4);
}

__m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

__m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

template <std::size_t BPP, int FILTER>
void unfilter_pixels(const std::uint8_t* in, const std::uint8_t* above, std::uint8_t* out,
                     std::size_t bytes) {
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += BPP) {
        const __m128i b = load_pixel(above + i);
        __m128i predicted;
        if constexpr (FILTER == 1) {
            predicted = a;
        } else if constexpr (FILTER == 3) {
            predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
            const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
            const __m128i b_or_c = select(_mm_cmpgt_epi16(pb, pc), c, b);
            predicted = select(_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), b_or_c, a);
            c = b;
        }
        a = _mm_and_si128(_mm_add_epi16(load_pixel(in + i), predicted), low_byte);
        store_pixel(out + i, a);
    }
}

template <std::size_t BPP>
bool unfilter_pixels(std::uint8_t filter, const std::uint8_t* in, const std::uint8_t* above,
                     std::uint8_t* out, std::size_t bytes) {
    switch (filter) {
        case 1:
            unfilter_pixels<BPP, 1>(in, above, out, bytes);
            return true;
        case 3:
            unfilter_pixels<BPP, 3>(in, above, out, bytes);
            return true;
        case 4:
            unfilter_pixels<BPP, 4>(in, above, out, bytes);
            return true;
        default:
            return unfilter_bytes(filter, in, above, out, bytes, BPP);
    }
}
#endif

bool unfilter_row(std::uint8_t filter, const std::uint8_t* in, const std::uint8_t* above,
                  std::uint8_t* out, std::size_t bytes, std::size_t bpp) {
#if defined(__SSE2__)
    if (bpp == 3) return unfilter_pixels<3>(filter, in, above, out, bytes);
    if (bpp == 4) return unfilter_pixels<4>(filter, in, above, out, bytes);
#endif
    return unfilter_bytes(filter, in, above, out, bytes, bpp);
}

std::uint8_t times_alpha(unsigned value, unsigned alpha) {
    const unsigned t = value * alpha + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

void to_bgra(const std::uint8_t* in, std::uint32_t channels, std::uint32_t width,
             std::uint8_t* out) {
    switch (channels) {
        case 1: {
            std::uint32_t x = 0;
#if defined(__SSE2__)
            const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
            for (; x + 16 <= width; x += 16, out += 64) {
                const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
                const __m128i gg[2] = {_mm_unpacklo_epi8(g, g), _mm_unpackhi_epi8(g, g)};
                const __m128i ga[2] = {_mm_unpacklo_epi8(g, opaque), _mm_unpackhi_epi8(g, opaque)};
                for (int h = 0; h < 2; ++h) {
                    auto* to = reinterpret_cast<__m128i*>(out + 32 * h);
                    _mm_storeu_si128(to, _mm_unpacklo_epi16(gg[h], ga[h]));
                    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(gg[h], ga[h]));
                }
            }
#endif
            for (; x < width; ++x, out += 4) {
                out[0] = out[1] = out[2] = in[x];
                out[3] = 0xFF;
            }
            break;
        }
        case 2:
            for (std::uint32_t x = 0; x < width; ++x, in += 2, out += 4) {
                out[0] = out[1] = out[2] = times_alpha(in[0], in[1]);
                out[3] = in[1];
            }
            break;
        case 3:
            for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 0xFF;
            }
            break;
        default:
            for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                const unsigned a = in[3];
                out[0] = times_alpha(in[2], a);
                out[1] = times_alpha(in[1], a);
                out[2] = times_alpha(in[0], a);
                out[3] = in[3];
            }
            break;
    }
}

// Inflates until `out` is full. False on damaged or missing data.
bool inflate_into(inflate_state& state, IdatChunks& chunks, Bytes& data, std::uint8_t* out,
                  std::size_t bytes) {
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(bytes);
    for (;;) {
        state.next_in = const_cast<std::uint8_t*>(data.data());
        state.avail_in = static_cast<std::uint32_t>(data.size());
        const std::uint32_t in_before = state.avail_in, out_before = state.avail_out;
        if (isal_inflate(&state) != ISAL_DECOMP_OK) return false;
        data = data.last(state.avail_in);
        if (state.avail_out == 0) return true;
        if (state.block_state == ISAL_BLOCK_FINISH) return false;  // the rows ran short
        if (data.empty()) {
            if (next_idat(chunks, &data) != Chunk::data) return false;
        } else if (state.avail_in == in_before && state.avail_out == out_before) {
            return false;  // no progress with input left: never spin
        }
    }
}

}  // namespace

std::int32_t decode_plain_png(Bytes file, ImageSize size, std::uint32_t channels, RowSink sink) {
    const std::size_t row_bytes = std::size_t{size.width} * channels;
    const std::size_t raw_stride = row_bytes + 1;  // the filter byte first
    const std::size_t out_stride = std::size_t{size.width} * 4;
    const auto band = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(BAND_BYTES / out_stride, 1, size.height));
    // One spare byte after the rows for the 4-byte reads and writes of 3-byte pixels.
    std::vector<std::uint8_t> raw(raw_stride * band + 1);
    std::vector<std::uint8_t> unfiltered[2] = {std::vector<std::uint8_t>(row_bytes + 1, 0),
                                               std::vector<std::uint8_t>(row_bytes + 1, 0)};
    const auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_DEFLATE;

    RowDelivery delivery;
    start_delivery(&delivery, sink, out_stride * band, size);

    IdatChunks chunks{file};
    Bytes data;
    if (!skip_zlib_header(chunks, &data)) return IMAGING_BAD_DATA;
    for (std::uint32_t y = 0; y < size.height;) {
        std::uint32_t rows = std::min(band, size.height - y);
        bool damaged = false;
        if (!inflate_into(*state, chunks, data, raw.data(), raw_stride * rows)) {
            // The rows inflated whole before the data broke off are still handed on.
            damaged = true;
            rows = static_cast<std::uint32_t>((raw_stride * rows - state->avail_out) / raw_stride);
        }
        std::uint8_t* out = next_band(&delivery);
        for (std::uint32_t k = 0; k < rows; ++k) {
            const std::uint8_t* row = raw.data() + k * raw_stride;
            std::uint8_t* now = unfiltered[(y + k) % 2].data();
            const std::uint8_t* above = unfiltered[(y + k + 1) % 2].data();
            if (!unfilter_row(row[0], row + 1, above, now, row_bytes, channels)) {
                damaged = true;
                rows = k;
                break;
            }
            to_bgra(now, channels, size.width, out + k * out_stride);
        }
        if (const std::int32_t hr = deliver_band(&delivery, rows)) return hr;
        if (damaged) return finish_delivery(&delivery) == 0 ? IMAGING_BAD_DATA : IMAGING_CANCELLED;
        y += rows;
    }
    return finish_delivery(&delivery);
}

}  // namespace platform::codecs
