// BMP, our own reader: 1, 4, 8, 16, 24 and 32 bits, bit fields, both row orders, RLE4 and RLE8.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform::codecs {

namespace {

// The file header's 14 bytes hold the pixel offset at byte 10; the header-size field follows at
// byte 14.
constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::uint32_t CORE_HEADER_BYTES = 12;
constexpr std::uint32_t INFO_HEADER_BYTES = 40;
constexpr std::uint32_t MASKS_IN_HEADER_BYTES = 52;  // V2 and later carry the masks
constexpr std::uint32_t ALPHA_IN_HEADER_BYTES = 56;  // V3 and later carry an alpha mask
constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3,
                        BI_ALPHABITFIELDS = 6;
constexpr std::size_t MAX_PALETTE = 256;

// One parse of the file's headers, shared by read_info and decode; colours counts the palette
// entries actually read, at most MAX_PALETTE.
struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows top to bottom
    std::uint32_t bits = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t pixels_offset = 0;
    std::array<std::uint32_t, 4> masks{};                            // red, green, blue, alpha
    std::array<std::array<std::uint8_t, 4>, MAX_PALETTE> palette{};  // B, G, R, 255
    std::size_t colours = 0;
};

// Little-endian reads that give 0 past the end of the bytes, so a short file reads as zeros
// instead of overrunning.
std::uint32_t u16(Bytes b, std::size_t pos) {
    return pos + 2 <= b.size() ? b[pos] | b[pos + 1] << 8 : 0;
}
std::uint32_t u32(Bytes b, std::size_t pos) { return u16(b, pos) | u16(b, pos + 2) << 16; }

// Needs the 14-byte file header plus the 4-byte header-size field that parse reads first.
bool sniff(Bytes head) {
    return head.size() >= FILE_HEADER_BYTES + 4 && head[0] == 'B' && head[1] == 'M';
}

// Accepts the 12-byte core header (16-bit sides, 3-byte palette entries) or any header of 40 bytes
// or more read as an info header; sizes in between are refused. Fails unless the whole header lies
// inside the file.
bool parse(Bytes file, Header* h) {
    const std::uint32_t size = u32(file, FILE_HEADER_BYTES);
    if (file.size() < FILE_HEADER_BYTES + std::uint64_t{size} || size < CORE_HEADER_BYTES)
        return false;
    h->pixels_offset = u32(file, 10);
    const std::size_t at = FILE_HEADER_BYTES;
    std::size_t palette_at = at + size;
    std::size_t entry_bytes = 4;
    std::uint64_t used = 0;
    if (size == CORE_HEADER_BYTES) {
        h->width = u16(file, at + 4);
        h->height = u16(file, at + 6);
        h->bits = u16(file, at + 10);
        entry_bytes = 3;
    } else if (size >= INFO_HEADER_BYTES) {
        // The sides are read as signed 32-bit, so a negative height survives into Header::height.
        h->width = static_cast<std::int32_t>(u32(file, at + 4));
        h->height = static_cast<std::int32_t>(u32(file, at + 8));
        h->bits = u16(file, at + 14);
        h->compression = u32(file, at + 16);
        used = u32(file, at + 32);
        if (h->compression == BI_BITFIELDS || h->compression == BI_ALPHABITFIELDS) {
            // A 40-byte info header with BI_BITFIELDS keeps 3 masks after it at byte 54, which
            // moves the palette from 54 to 66; headers of 52 bytes or more hold the masks inside,
            // at byte 54, and leave the palette where it was.
            const std::size_t count =
                h->compression == BI_ALPHABITFIELDS || size >= ALPHA_IN_HEADER_BYTES ? 4 : 3;
            // A plain info header keeps its masks right after it.
            const std::size_t masks_at =
                size >= MASKS_IN_HEADER_BYTES ? at + INFO_HEADER_BYTES : palette_at;
            for (std::size_t i = 0; i < count; ++i) h->masks[i] = u32(file, masks_at + i * 4);
            if (size < MASKS_IN_HEADER_BYTES) palette_at += count * 4;
        }
    } else {
        return false;
    }
    // Only the height may be negative; a zero side is refused.
    if (h->width <= 0 || h->height == 0) return false;
    switch (h->bits) {
        case 1:
        case 4:
        case 8:
            break;
        case 16:
        case 24:
        case 32:
            if (h->compression == BI_RLE8 || h->compression == BI_RLE4) return false;
            break;
        default:
            return false;
    }
    // RLE8 needs 8 bits and RLE4 needs 4; any other compression code is refused below.
    if ((h->compression == BI_RLE8 && h->bits != 8) || (h->compression == BI_RLE4 && h->bits != 4))
        return false;
    if (h->compression != BI_RGB && h->compression != BI_RLE8 && h->compression != BI_RLE4 &&
        h->compression != BI_BITFIELDS && h->compression != BI_ALPHABITFIELDS)
        return false;
    if (h->bits <= 8) {
        // Takes the header's used count, or 2^bits when it is 0, capped by whole entries left in
        // the file and by 256. An 8-bit file with used 0 and 400 bytes after palette_at gets 100
        // colours.
        const std::uint64_t wanted = used != 0 ? used : std::uint64_t{1} << h->bits;
        const std::uint64_t room =
            palette_at < file.size() ? (file.size() - palette_at) / entry_bytes : 0;
        h->colours = static_cast<std::size_t>(std::min<std::uint64_t>({wanted, room, MAX_PALETTE}));
        for (std::size_t i = 0; i < h->colours; ++i) {
            const std::size_t p = palette_at + i * entry_bytes;
            h->palette[i] = {file[p], file[p + 1], file[p + 2], 255};
        }
    } else if (h->compression == BI_RGB) {
        // Uncompressed 16-bit pixels default to 5-5-5 masks, 24 and 32 bits to 8 bits a channel;
        // the alpha mask stays 0, so alpha reads as 255.
        h->masks = h->bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                 : std::array<std::uint32_t, 4>{0xFF0000, 0x00FF00, 0x0000FF, 0};
    }
    return true;
}

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    Header h;
    if (!parse(file, &h)) return IMAGING_BAD_DATA;
    // Reports the absolute height; a bottom-up run-length file keeps its row order, while
    // uncompressed rows are turned top-down by decode_rows.
    const std::int64_t height = h.height < 0 ? -h.height : h.height;
    if (h.width > 0xFFFFFFFF || height > 0xFFFFFFFF) return IMAGING_BAD_DATA;
    info->size = {static_cast<std::uint32_t>(h.width), static_cast<std::uint32_t>(height)};
    // Run-length data can only be read in file order.
    if ((h.compression == BI_RLE8 || h.compression == BI_RLE4) && h.height > 0)
        info->row_order = RowOrder::bottom_up;
    return 0;
}

// One channel of a bit-field pixel, widened to 8 bits.
struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Field(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    std::uint8_t operator()(std::uint32_t pixel, std::uint8_t absent) const {
        if (mask == 0) return absent;
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
    }
};

// An index past the palette gives opaque black.
void put_index(const Header& h, std::uint8_t* pixel, unsigned index) {
    if (index < h.colours)
        std::memcpy(pixel, h.palette[index].data(), 4);
    else
        std::memcpy(pixel, "\0\0\0\xFF", 4);
}

// Uncompressed rows are read top row first, wherever the file keeps them.
std::int32_t decode_rows(Bytes file, const Header& h, ImageSize size, RowSink sink) {
    // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes, 9 of
    // pixels and 3 of padding. The whole pixel array must fit before any row is read.
    const std::uint64_t stride = (std::uint64_t{size.width} * h.bits + 31) / 32 * 4;
    if (h.pixels_offset > file.size() || stride * size.height > file.size() - h.pixels_offset)
        return IMAGING_BAD_DATA;
    const Field fields[4] = {Field(h.masks[0]), Field(h.masks[1]), Field(h.masks[2]),
                             Field(h.masks[3])};
    const std::size_t bytes_per_pixel = h.bits / 8;
    std::vector<std::uint8_t> line(std::size_t{size.width} * 4);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        // A positive height stores the bottom row first, so output row 0 reads stored row height -
        // 1.
        const std::uint32_t row = h.height < 0 ? y : size.height - 1 - y;
        const std::uint8_t* in = file.data() + h.pixels_offset + row * stride;
        for (std::uint32_t x = 0; x < size.width; ++x) {
            std::uint8_t* pixel = line.data() + std::size_t{x} * 4;
            if (h.bits <= 8) {
                // Indexes are packed high bits first: at 4 bits, x = 1 gives bit 4 and shift 8 - 4
                // - 4 = 0, the low nibble of byte 0.
                const std::uint32_t bit = x * h.bits;
                const unsigned index =
                    (in[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                put_index(h, pixel, index);
                continue;
            }
            std::uint32_t value = 0;
            std::memcpy(&value, in + x * bytes_per_pixel,
                        bytes_per_pixel);  // little endian on our targets
            // Output is BGRA, so the blue field goes to byte 0 and the red field to byte 2.
            pixel[0] = fields[2](value, 0);
            pixel[1] = fields[1](value, 0);
            pixel[2] = fields[0](value, 0);
            pixel[3] = fields[3](value, 255);
        }
        // Only an alpha mask can give partial alpha, so only then are the straight values
        // premultiplied.
        if (h.masks[3] != 0) premultiply_bgra(line);
        if (const std::int32_t hr = give_rows(sink, line.data(), 1)) return hr;
    }
    return 0;
}

// Run-length data, in file order: pixels the runs skip stay transparent, and rows the runs
// never reach go to the sink as transparent rows without being drawn.
std::int32_t decode_rle(Bytes file, const Header& h, ImageSize size, RowSink sink) {
    if (h.pixels_offset > file.size()) return IMAGING_BAD_DATA;
    const Bytes data = file.subspan(h.pixels_offset);
    const bool four = h.compression == BI_RLE4;
    std::vector<std::uint8_t> line(std::size_t{size.width} * 4, 0);
    std::uint64_t x = 0, row = 0;
    bool drawn = false;  // whether `line` holds anything
    // Hands rows on until `to`, the current one first.
    const auto advance = [&](std::uint64_t to) -> std::int32_t {
        to = std::min<std::uint64_t>(to, size.height);
        if (row >= to) return 0;
        if (const std::int32_t hr = give_rows(sink, drawn ? line.data() : nullptr, 1)) return hr;
        if (drawn) std::fill(line.begin(), line.end(), 0);
        drawn = false;
        const auto blank = static_cast<std::uint32_t>(to - row - 1);
        row = to;
        return blank ? give_rows(sink, nullptr, blank) : 0;
    };
    // Pixels past the width or below the last row are dropped, but x still moves on.
    const auto put = [&](unsigned index) {
        if (x < size.width && row < size.height) {
            put_index(h, line.data() + x * 4, index);
            drawn = true;
        }
        ++x;
    };
    std::size_t pos = 0;
    while (pos + 2 <= data.size()) {
        const unsigned count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // An encoded run repeats its value; in RLE4 the two nibbles alternate, high first:
            // count 5, value 0x12 gives 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < count; ++i)
                put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            if (const std::int32_t hr = advance(row + 1)) return hr;
        } else if (value == 1) {  // end of bitmap
            return advance(size.height);
        } else if (value == 2) {  // move right and up
            // A delta of dy 0 moves only x, since advance(row) returns at once.
            if (pos + 2 > data.size()) break;
            x += data[pos];
            if (const std::int32_t hr = advance(row + data[pos + 1])) return hr;
            pos += 2;
        } else {  // literal run, padded to a 16-bit boundary
            // RLE8 literal of 3 indexes takes 3 bytes plus 1 pad; RLE4 literal of 3 takes 2 bytes
            // and no pad.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (pos + bytes > data.size()) break;
            for (unsigned i = 0; i < value; ++i)
                put(four ? (i % 2 ? data[pos + i / 2] & 0x0F : data[pos + i / 2] >> 4)
                         : data[pos + i]);
            pos += bytes + (bytes & 1);
        }
        // Once every row has been handed on the decode succeeds even without an end-of-bitmap
        // marker.
        if (row >= size.height) return 0;
    }
    // Data that ends, or a run that overruns it, before all rows are handed on fails here, even
    // after some rows went to the sink.
    return IMAGING_BAD_DATA;  // ran out before the end of the bitmap
}

// Parses the header again from the bytes, then chooses run-length or row decoding by compression.
std::int32_t decode(Bytes file, Picture, const ImageInfo&, ImageSize size, RowSink sink,
                    std::uint64_t) {
    Header h;
    if (!parse(file, &h)) return IMAGING_BAD_DATA;
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4)
        return decode_rle(file, h, size, sink);
    return decode_rows(file, h, size, sink);
}

constexpr const char* EXTENSIONS[] = {".bmp", ".dib"};

}  // namespace

// No extension check, no reduced sizes while decoding, and no animation table.
const Codec BMP_CODEC{ContainerKind::bmp, EXTENSIONS, nullptr, sniff, read_info, nullptr, decode};

}  // namespace platform::codecs
