#include "support/hostile_files.h"

#include <array>
#include <vector>

namespace {

void put16le(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
void put32le(std::string& out, std::uint32_t v) {
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}
void put16be(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
void put32be(std::string& out, std::uint32_t v) {
    put16be(out, v >> 16);
    put16be(out, v & 0xFFFF);
}

// Bits packed from the least significant end, as deflate and LZW want them.
struct BitWriter {
    std::string bytes;
    std::uint32_t buffer = 0;
    int count = 0;

    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            buffer |= ((value >> i) & 1u) << count;
            if (++count == 8) flush_byte();
        }
    }
    // Huffman codes go most significant bit first.
    void put_code(std::uint32_t code, int bits) {
        for (int i = bits - 1; i >= 0; --i) put(code >> i & 1u, 1);
    }
    void flush_byte() {
        bytes += static_cast<char>(buffer);
        buffer = 0;
        count = 0;
    }
    std::string finish() {
        if (count) flush_byte();
        return bytes;
    }
};

std::uint32_t crc32(const std::string& data, std::size_t from) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < data.size(); ++i)
        c = table[(c ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void png_chunk(std::string& out, const char* type, const std::string& data) {
    put32be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    put32be(out, crc32(out, start));
}

}  // namespace

std::string zlib_zeros(std::uint64_t count) {
    BitWriter bits;
    bits.put(1, 1);  // final block
    bits.put(1, 2);  // fixed Huffman codes
    std::uint64_t left = count;
    const auto literal_zero = [&] { bits.put_code(0x30, 8); };
    if (left > 0) {
        literal_zero();
        --left;
    }
    while (left >= 258) {  // length 258 (symbol 285), distance 1 (code 0)
        bits.put_code(0xC5, 8);
        bits.put_code(0, 5);
        left -= 258;
    }
    for (; left > 0; --left) literal_zero();
    bits.put_code(0, 7);  // end of block
    std::string out = "\x78\x01";
    out += bits.finish();
    const auto b = static_cast<std::uint32_t>(count % 65521);
    put32be(out, b << 16 | 1);
    return out;
}

std::string gif_zero_frame(std::uint16_t screen_w, std::uint16_t screen_h, std::uint16_t frame_w,
                           std::uint16_t frame_h) {
    std::string out = "GIF89a";
    put16le(out, screen_w);
    put16le(out, screen_h);
    out += "\x81";  // global colour table of 4 entries
    out += std::string("\0\0", 2);
    out += std::string("\0\0\0\xFF\xFF\xFF\x80\x80\x80\x40\x40\x40", 12);
    out += ",";
    put16le(out, 0);
    put16le(out, 0);
    put16le(out, frame_w);
    put16le(out, frame_h);
    out += '\0';
    constexpr int MIN_CODE_SIZE = 2;
    out += static_cast<char>(MIN_CODE_SIZE);
    // Runs of zeros: each code is the string just defined, so every code adds one more zero
    // until the table is full; then the longest code repeats. Widths follow the decoder's rule.
    BitWriter lzw;
    constexpr std::uint32_t CLEAR = 4, END = 5, FULL = 4097;
    std::uint32_t running = 6, width = 3, max_code = 8;
    const auto emit = [&](std::uint32_t code) {
        lzw.put(code, static_cast<int>(width));
        if (running < FULL && ++running > max_code && width < 12) {
            max_code <<= 1;
            ++width;
        }
    };
    lzw.put(CLEAR, 3);
    std::uint64_t left = std::uint64_t{frame_w} * frame_h;
    emit(0);
    --left;
    for (std::uint32_t code = 6; left > 0; code = code < 4095 ? code + 1 : 4095) {
        emit(code);
        const std::uint64_t run = code - 4;
        left = run < left ? left - run : 0;
    }
    lzw.put(END, static_cast<int>(width));
    const std::string data = lzw.finish();
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    out += '\0';
    out += ';';
    return out;
}

std::string bmp_rle_end_only(std::int32_t width, std::int32_t height) {
    constexpr std::uint32_t HEADERS = 14 + 40, PALETTE = 4;
    std::string out = "BM";
    put32le(out, HEADERS + PALETTE + 2);
    put32le(out, 0);
    put32le(out, HEADERS + PALETTE);
    put32le(out, 40);
    put32le(out, static_cast<std::uint32_t>(width));
    put32le(out, static_cast<std::uint32_t>(height));
    put16le(out, 1);
    put16le(out, 8);
    put32le(out, 1);  // BI_RLE8
    put32le(out, 2);
    put32le(out, 0);
    put32le(out, 0);
    put32le(out, 1);  // one palette entry
    put32le(out, 0);
    out += std::string("\x20\x40\x60\x00", 4);
    out += std::string("\x00\x01", 2);  // end of bitmap
    return out;
}

namespace {

// A PNG of zeros whose pixels take `pixel_bytes` each, with the given bit depth and colour type.
std::string png_of_zeros(std::uint32_t width, std::uint32_t height, bool interlaced,
                         std::uint32_t pixel_bytes, char depth, char colour_type) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32be(header, width);
    put32be(header, height);
    header += depth;
    header += colour_type;
    header += std::string("\x00\x00", 2);
    header += static_cast<char>(interlaced ? 1 : 0);
    png_chunk(out, "IHDR", header);
    // Every filter byte and every sample is zero, so the whole stream is zeros.
    std::uint64_t raw = 0;
    if (!interlaced) {
        raw = std::uint64_t{height} * (std::uint64_t{width} * pixel_bytes + 1);
    } else {
        constexpr std::uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
        constexpr std::uint32_t y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            const std::uint64_t cols = width > x0[p] ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
            const std::uint64_t rows = height > y0[p] ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
            if (cols) raw += rows * (cols * pixel_bytes + 1);
        }
    }
    png_chunk(out, "IDAT", zlib_zeros(raw));
    png_chunk(out, "IEND", "");
    return out;
}

}  // namespace

std::string png_zeros(std::uint32_t width, std::uint32_t height, bool interlaced) {
    return png_of_zeros(width, height, interlaced, 1, 8, 0);
}

std::string png_zeros_rgba16(std::uint32_t width, std::uint32_t height) {
    return png_of_zeros(width, height, false, 8, 16, 6);
}

std::string tiff_reused_strip(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t ROWS_PER_STRIP = 64;
    const std::uint32_t strips = (height + ROWS_PER_STRIP - 1) / ROWS_PER_STRIP;
    const std::string strip = zlib_zeros(std::uint64_t{width} * ROWS_PER_STRIP);
    constexpr std::uint16_t ENTRIES = 10;
    const std::uint32_t ifd = 8;
    const std::uint32_t offsets_at = ifd + 2 + ENTRIES * 12 + 4;
    const std::uint32_t counts_at = offsets_at + strips * 4;
    const std::uint32_t strip_at = counts_at + strips * 4;
    std::string out = "II*";
    out += '\0';
    put32le(out, ifd);
    put16le(out, ENTRIES);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                           std::uint32_t value) {
        put16le(out, tag);
        put16le(out, type);
        put32le(out, count);
        if (type == 3 && count == 1) {
            put16le(out, value);
            put16le(out, 0);
        } else {
            put32le(out, value);
        }
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 8);  // deflate
    entry(262, 3, 1, 1);  // black is zero
    entry(273, 4, strips, strips == 1 ? strip_at : offsets_at);
    entry(277, 3, 1, 1);
    entry(278, 4, 1, ROWS_PER_STRIP);
    entry(279, 4, strips, strips == 1 ? static_cast<std::uint32_t>(strip.size()) : counts_at);
    entry(284, 3, 1, 1);
    put32le(out, 0);
    for (std::uint32_t i = 0; i < strips; ++i) put32le(out, strip_at);
    for (std::uint32_t i = 0; i < strips; ++i) put32le(out, static_cast<std::uint32_t>(strip.size()));
    out += strip;
    return out;
}

std::string jpeg_dc_only(std::uint16_t width, std::uint16_t height) {
    std::string out = "\xFF\xD8";
    out += "\xFF\xDB";
    put16be(out, 2 + 1 + 64);
    out += '\0';
    out += std::string(64, '\x01');
    out += "\xFF\xC2";  // progressive
    put16be(out, 2 + 6 + 3);
    out += '\x08';
    put16be(out, height);
    put16be(out, width);
    out += std::string("\x01\x01\x11\x00", 4);
    out += "\xFF\xC4";  // one DC code of one bit: difference category 0
    put16be(out, 2 + 1 + 16 + 1);
    out += '\0';
    out += '\x01';
    out += std::string(15, '\0');
    out += '\0';
    out += "\xFF\xDA";
    put16be(out, 2 + 1 + 2 + 3);
    out += std::string("\x01\x01\x00\x00\x00\x00", 6);
    const std::uint64_t blocks = std::uint64_t{(width + 7u) / 8} * ((height + 7u) / 8);
    out += std::string((blocks + 7) / 8, '\0');
    out += "\xFF\xD9";
    return out;
}

std::string png_oversized_chunk(const char* type) {
    const std::string small = png_zeros(16, 16, false);
    constexpr std::size_t AFTER_IHDR = 8 + 25;
    std::string out = small.substr(0, AFTER_IHDR);
    put32be(out, 0x7FFFFFF0u);
    out += type;
    out += std::string(700, 'x');  // some of the claimed data, as text or a profile would start
    out += small.substr(AFTER_IHDR);
    return out;
}
