#include "platform/x11/clipboard_formats.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <new>

namespace platform::x11 {
namespace {

constexpr std::size_t DIB_HEADER = 40;
constexpr std::size_t FILE_HEADER = 14;
// Added once to the reserved size, on top of one byte per row for the filter type.
constexpr std::size_t PNG_ROOM = 65536;  // headers, chunk framing and deflate's block overhead
constexpr int FAST_ZLIB_LEVEL = 1;
// One filter type for every row, which costs less time than letting libpng try each filter.
constexpr int FAST_FILTER = PNG_FILTER_SUB;

std::uint32_t get_u32(const std::uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t{at[3]} << 24);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// libpng reports failures by jumping back to write_png's setjmp.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Owns the libpng write and info structs and the output they fill; the constructor leaves png or
// info null on failure, and png_from_dib checks both before use.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> out;
    bool out_of_memory = false;

    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
        if (png) info = png_create_info_struct(png);
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void on_write(png_structp png, png_bytep data, png_size_t size) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    try {
        writer->out.insert(writer->out.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        writer->out_of_memory = true;
    }
    // Raised after the catch block has ended, so the longjmp back to write_png does not leave an
    // active exception handler.
    if (writer->out_of_memory) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// The pixel rows of a CF_DIB block: straight BGRA, stored bottom-up.
struct DibRows {
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;

    // Row 0 is the top of the picture, which is the last row stored: with height 3, row(0) starts
    // 2 * width * 4 bytes in.
    const std::uint8_t* row(std::uint32_t y) const {
        return pixels + std::size_t{height - 1 - y} * width * 4;
    }
};

bool is_opaque(const DibRows& rows) {
    const std::size_t count = std::size_t{rows.width} * rows.height;
    for (std::size_t i = 0; i < count; ++i) {
        // Reads byte 3 of each 4-byte BGRA pixel, the alpha.
        if (rows.pixels[i * 4 + 3] != 255) return false;
    }
    return true;
}

// Speed over size: a paste waits for this, and the PNG lives only as long as the copy. An opaque
// picture goes out as RGB, a quarter less to compress.
// Kept apart from its caller so that no local of the caller lives across setjmp.
bool write_png(PngWriter& w, const DibRows& rows, bool opaque, const std::atomic<bool>& cancel) {
    // Any later png_error, including out of memory in on_write, returns here with nonzero and so
    // makes the result false.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, on_write, on_flush);
    png_set_IHDR(w.png, w.info, rows.width, rows.height, 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, FAST_ZLIB_LEVEL);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, FAST_FILTER);
    png_write_info(w.png, w.info);
    png_set_bgr(w.png);
    // The rows still hold 4 bytes per pixel; this tells libpng to drop the byte after B, G and R
    // when it writes RGB.
    if (opaque) png_set_filler(w.png, 0, PNG_FILLER_AFTER);
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        // A cancelled encode ends before png_write_end; the PngWriter's destructor releases what
        // was built.
        if (cancel.load(std::memory_order_relaxed)) return false;
        png_write_row(w.png, rows.row(y));
    }
    png_write_end(w.png, w.info);
    return true;
}

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::vector<std::uint8_t> png_from_dib(const std::vector<std::uint8_t>& dib,
                                       const std::atomic<bool>& cancel) {
    if (dib.size() < DIB_HEADER) return {};
    const std::uint32_t width = get_u32(dib.data() + 4);
    const std::uint32_t height = get_u32(dib.data() + 8);
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    // Only 40-byte-header DIBs of 32-bit pixels with no palette or masks pass, since the rest of
    // the block must be exactly the rows: width 2 and height 3 need 40 + 24 = 64 bytes. The width
    // bound keeps width * 4 below 2^31.
    if (width == 0 || height == 0 || width > 0x1FFFFFFF || height > 0x7FFFFFFF ||
        dib.size() - DIB_HEADER != row_bytes * height)
        return {};
    PngWriter writer;
    if (!writer.png || !writer.info) return {};
    const DibRows rows{dib.data() + DIB_HEADER, width, height};
    const bool opaque = is_opaque(rows);
    // Room for the rows as they are: the output never moves, and pages not written stay unused.
    try {
        // Each row's pixel bytes in the output form plus its filter byte: an opaque picture 100
        // pixels wide reserves 301 bytes per row.
        writer.out.reserve((row_bytes / 4 * (opaque ? 3 : 4) + 1) * height + PNG_ROOM);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!write_png(writer, rows, opaque, cancel)) return {};
    return std::move(writer.out);
}

std::vector<std::uint8_t> bmp_file_header(std::size_t dib_size) {
    std::vector<std::uint8_t> header(FILE_HEADER);
    header[0] = 'B';
    header[1] = 'M';
    put_u32(header.data() + 2, static_cast<std::uint32_t>(FILE_HEADER + dib_size));
    // Bytes 6 to 9, the reserved fields, stay zero from the vector's initial fill. A 64-byte DIB
    // gives a file size of 78 and a pixel offset of 54.
    put_u32(header.data() + 10, FILE_HEADER + DIB_HEADER);  // a 32-bit BI_RGB DIB has no palette
    return header;
}

std::string file_uri(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // When the absolute path cannot be found, the path is encoded as given.
    const std::string full = error ? path : absolute.lexically_normal().string();
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : full) {
        if (unreserved(c) || c == '/') {
            uri += static_cast<char>(c);
        } else {
            // Each other byte is encoded on its own in upper-case hex: a space becomes %20, and
            // each byte of a multi-byte UTF-8 character gets its own escape.
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

}  // namespace platform::x11
