/*
 * Builds image files in memory for decoder tests: JPEG, PNG, GIF, TIFF, WebP and HEIF through the
 * format libraries' own encoders, and BMP, MPF and VP8X containers by hand. It also has helpers
 * that patch a valid file's header to claim another size. Every writer takes straight-alpha BGRA
 * TestImage pixels and converts them to its format; the palette formats share palette_of, which
 * collects distinct colours, and nearest, which maps each pixel onto them. libpng, giflib and
 * libheif append into a std::string through callbacks, libjpeg and libwebp hand back a buffer that
 * is copied and freed, and libtiff writes a temporary file that is read back and removed.
 */
#include "support/image_fixtures.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "support/little_endian.h"

namespace {

// Big-endian helpers for JPEG segment lengths and PNG fields; put16be appends the low 16 bits,
// high byte first.
void put16be(std::string* s, std::uint32_t v) {
    s->push_back(static_cast<char>(v >> 8 & 0xFF));
    s->push_back(static_cast<char>(v & 0xFF));
}
// Overwrites four bytes at `at` in place, high byte first; the string must already hold at + 4
// bytes.
void set32be(std::string* s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
}

// The reflected CRC-32 that PNG chunks carry: start from all ones, shift out one bit at a time
// with the polynomial 0xEDB88320, and invert at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// Copies the pixels and swaps bytes 0 and 2 of each four, turning BGRA into RGBA for libtiff and
// libheif.
std::vector<std::uint8_t> to_rgba(const TestImage& image) {
    std::vector<std::uint8_t> rgba(image.bgra);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

// Distinct colours of an image, in order of appearance, at most `limit`.
std::vector<Bgra> palette_of(const TestImage& image, std::size_t limit) {
    // A linear search per pixel, so cost grows with pixels times limit; alpha is compared too, so
    // transparent pixels count as colours of their own.
    std::vector<Bgra> colours;
    // The loop stops once `limit` colours are found, so later distinct colours are left out and
    // fall to nearest instead.
    for (std::size_t i = 0; i + 3 < image.bgra.size() && colours.size() < limit; i += 4) {
        const Bgra c{image.bgra[i], image.bgra[i + 1], image.bgra[i + 2], image.bgra[i + 3]};
        if (std::none_of(colours.begin(), colours.end(), [&](const Bgra& o) {
                return o.b == c.b && o.g == c.g && o.r == c.r && o.a == c.a;
            }))
            colours.push_back(c);
    }
    return colours;
}

// Picks the palette index with the smallest sum of absolute differences over B, G, R and A; ties
// keep the lower index because the comparison is strict, and an empty palette yields 0. Example:
// for pixel B10 G0 R200 A255, an opaque red entry scores 10 + 55 = 65 and an opaque blue one 245 +
// 200 = 445, so red wins.
std::uint8_t nearest(const std::vector<Bgra>& palette, const std::uint8_t* p) {
    int best = 0, best_distance = 1 << 30;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int d = std::abs(palette[i].b - p[0]) + std::abs(palette[i].g - p[1]) +
                      std::abs(palette[i].r - p[2]) + std::abs(palette[i].a - p[3]);
        if (d < best_distance) best = static_cast<int>(i), best_distance = d;
    }
    return static_cast<std::uint8_t>(best);
}

}  // namespace

// libjpeg allocates the memory destination itself; the bytes are copied into a string before that
// buffer is freed with std::free.
std::string jpeg_file(const TestImage& image, const JpegOptions& options) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    const bool cmyk =
        options.colour == JpegColour::cmyk || options.colour == JpegColour::adobe_cmyk;
    // Gray input has one component per pixel; CMYK and RGB have four, and RGB is read straight
    // from the BGRA rows through JCS_EXT_BGRX, which skips the fourth byte.
    cinfo.input_components = options.colour == JpegColour::gray ? 1 : 4;
    cinfo.in_color_space = options.colour == JpegColour::gray ? JCS_GRAYSCALE
                           : cmyk                             ? JCS_CMYK
                                                              : JCS_EXT_BGRX;
    // jpeg_set_defaults must come after the input colour space is set, since it picks the output
    // colour space and sampling from it; quality and the changes below then override those
    // defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (cmyk) {
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        // jpeg_set_colorspace turns the Adobe marker on for CMYK; plain cmyk switches it back off,
        // so the two kinds differ only in that marker and the ink inversion below.
        cinfo.write_Adobe_marker = options.colour == JpegColour::adobe_cmyk;
    }
    if (options.colour == JpegColour::rgb) {
        // Only the luma component's factors change and the chroma components keep factor 1, so
        // luma 2 x 1 gives 4:2:2, 1 x 2 gives 4:4:0, 2 x 2 gives 4:2:0 and 1 x 1 gives 4:4:4.
        const bool half_across =
            options.sampling == JpegSampling::s420 || options.sampling == JpegSampling::s422;
        const bool half_down =
            options.sampling == JpegSampling::s420 || options.sampling == JpegSampling::s440;
        cinfo.comp_info[0].h_samp_factor = half_across ? 2 : 1;
        cinfo.comp_info[0].v_samp_factor = half_down ? 2 : 1;
    }
    // Both restart settings are passed to libjpeg unchanged; 0 in both leaves restart markers off.
    cinfo.restart_in_rows = options.restart_rows;
    cinfo.restart_interval = options.restart_mcus;
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts markers only between jpeg_start_compress and the first scanline, so APP1 is
    // written here; its payload is "Exif" and two zero bytes, then the block.
    if (!options.exif.empty()) {
        const std::string app1 = std::string("Exif\0\0", 6) + options.exif;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                          static_cast<unsigned>(app1.size()));
    }
    // One row buffer of width * 4 bytes serves every kind; gray rows use only its first width
    // bytes.
    std::vector<std::uint8_t> row(std::size_t{image.width} * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* in = image.at(0, cinfo.next_scanline);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t b = in[x * 4], g = in[x * 4 + 1], r = in[x * 4 + 2];
            if (options.colour == JpegColour::gray) {
                // Integer luma weights summing to 256, so white stays white: (255 * 77 + 255 * 150
                // + 255 * 29) >> 8 = 255.
                row[x] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
            } else if (cmyk) {
                // K is how far the brightest channel falls short of 255, and each ink is its
                // channel's remaining darkness scaled by 255 / (255 - K). Example: pure red gives
                // K 0 and inks C0 M255 Y255; black gives K 255, and the k == 255 branch sets all
                // inks to 0 instead of dividing by zero.
                const std::uint8_t k = static_cast<std::uint8_t>(255 - std::max({r, g, b}));
                const auto ink = [&](std::uint8_t v) {
                    return static_cast<std::uint8_t>(k == 255 ? 0
                                                              : (255 - v - k) * 255 / (255 - k));
                };
                std::uint8_t inks[4] = {ink(r), ink(g), ink(b), k};
                // Adobe writers store every ink inverted.
                for (auto& v : inks)
                    if (options.colour == JpegColour::adobe_cmyk)
                        v = static_cast<std::uint8_t>(255 - v);
                std::memcpy(&row[x * 4], inks, 4);
            } else {
                std::memcpy(&row[x * 4], in + x * 4, 4);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // jpeg_finish_compress flushes the last data and sets `buffer` and `size`, so the copy has to
    // follow it.
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

// The MP header is a TIFF-style IFD: byte order, offset 8 to its only IFD, three entries and a
// zero next-IFD offset, then two 16-byte image entries at offset `table`.
std::string with_mpf_preview(std::string_view main, std::string_view preview) {
    // APP2: marker, length, "MPF\0", then a little-endian MP header with one index IFD.
    std::string mp("II*\0", 4);
    put32(&mp, 8);
    put16(&mp, 3);
    // Offset of the entry table within the MP header: 8 header bytes, 2 for the entry count, 3
    // entries of 12 and 4 for the next-IFD offset, so 50.
    const std::uint32_t table = 8 + 2 + 3 * 12 + 4;
    // The version "0100" fits in the 4-byte value field; the second entry counts two images; the
    // third points at the 32 bytes of entries at `table`.
    put16(&mp, 0xB000), put16(&mp, 7), put32(&mp, 4), mp.append("0100");
    put16(&mp, 0xB001), put16(&mp, 4), put32(&mp, 1), put32(&mp, 2);
    put16(&mp, 0xB002), put16(&mp, 7), put32(&mp, 32), put32(&mp, table);
    put32(&mp, 0);
    const std::size_t mp_offset = 2 + 4 + 4;  // SOI, APP2 marker and length, "MPF\0"
    // Here mp holds 50 bytes; the APP2 segment adds 2 marker, 2 length, 4 "MPF\0", those 50 and
    // the 32 entry bytes still to come, so total_main is the size of `main` after insertion, where
    // the preview starts.
    const std::size_t total_main = main.size() + 4 + 4 + mp.size() + 32;
    // The first entry describes the main image: size total_main, offset 0.
    put32(&mp, 0x20030000), put32(&mp, static_cast<std::uint32_t>(total_main)), put32(&mp, 0),
        put32(&mp, 0);
    // The second entry gives the preview's size and offset; offsets count from the start of the MP
    // header, mp_offset = 10 bytes into the file, hence total_main - mp_offset.
    put32(&mp, 0x00010002), put32(&mp, static_cast<std::uint32_t>(preview.size())),
        put32(&mp, static_cast<std::uint32_t>(total_main - mp_offset)), put32(&mp, 0);
    // APP2 goes straight after the 2-byte SOI of `main`, ahead of its other segments.
    std::string out(main.substr(0, 2));
    out += "\xFF\xE2";
    // The segment length covers itself, "MPF\0" and the 82-byte MP header: 2 + 4 + 82 = 88.
    put16be(&out, static_cast<std::uint32_t>(2 + 4 + mp.size()));
    out += std::string("MPF\0", 4) + mp;
    out += main.substr(2);
    out += preview;
    return out;
}

namespace {

// libpng write callback: the io pointer set by png_set_write_fn is the output string, and each
// piece of output is appended to it.
void png_append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}
// Output goes to a string, so there is nothing to flush.
void png_flush(png_structp) {}

}  // namespace

// Reads B, G and R at offsets 0, 1 and 2 and applies the same 77/150/29 weights as the gray JPEG
// path.
std::uint8_t png_gray(const std::uint8_t* p) {
    return static_cast<std::uint8_t>((p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8);
}

std::string png_file(const TestImage& image, const PngOptions& options) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, png_flush);
    // Indexed by the PngKind enumerator's position, so this table must follow the enum's order;
    // rgb16 and rgb8 both map to RGB and differ only in bit depth.
    const int types[] = {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB,     PNG_COLOR_TYPE_GRAY,
                         PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB};
    const int type = types[static_cast<int>(options.kind)];
    const int depth = options.kind == PngKind::rgb16 ? 16 : 8;
    png_set_IHDR(png, info, image.width, image.height, depth, type,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Always computed but used only by palette_trns; 256 is the most a PNG palette holds.
    const std::vector<Bgra> palette = palette_of(image, 256);
    if (options.kind == PngKind::palette_trns) {
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        // tRNS gets one alpha per palette entry, so entries of any alpha round-trip.
        for (const Bgra& c : palette) colours.push_back({c.r, c.g, c.b}), alphas.push_back(c.a);
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    // masks maps filter types 0 to 4 onto libpng's filter flags; allowing only the chosen one
    // makes every row use it.
    if (options.filter >= 0) {
        const int masks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                             PNG_FILTER_PAETH};
        png_set_filter(png, 0, masks[options.filter]);
    }
    if (!options.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(options.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(options.exif.data())));
    // The header and ancillary chunks, eXIf included, are written here, before any row.
    png_write_info(png, info);
    // With Adam7 libpng reports 7 passes and takes each pass's pixels from full rows itself, so
    // all rows are built first and the whole image is written once per pass; without interlacing
    // there is 1 pass.
    const int passes = png_set_interlace_handling(png);
    std::vector<std::vector<png_byte>> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        auto& row = rows[y];
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            const std::uint8_t gray = png_gray(p);
            switch (options.kind) {
                case PngKind::rgba8:
                    // PNG stores R, G, B, A, so the BGRA bytes are reordered.
                    row.insert(row.end(), {p[2], p[1], p[0], p[3]});
                    break;
                case PngKind::rgb8:
                    row.insert(row.end(), {p[2], p[1], p[0]});
                    break;
                case PngKind::rgb16:  // high byte the colour, low byte a different value
                    // PNG 16-bit samples are big-endian, so red 0xC8 becomes the sample 0xC840.
                    row.insert(row.end(), {p[2], 0x40, p[1], 0x40, p[0], 0x40});
                    break;
                case PngKind::gray8:
                    row.push_back(gray);
                    break;
                case PngKind::gray_alpha8:
                    row.insert(row.end(), {gray, p[3]});
                    break;
                case PngKind::palette_trns:
                    // The row holds palette indices; with more than 256 colours the extras fall
                    // onto their nearest entry.
                    row.push_back(nearest(palette, p));
                    break;
            }
        }
    }
    for (int pass = 0; pass < passes; ++pass)
        for (auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// giflib output callback: UserData is the string given to EGifOpen, and returning length reports
// every byte as written.
int gif_append(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

}  // namespace

// Every frame is coded against the first frame's palette, so colours missing from it become their
// nearest entry; frames must not be empty, since front() is read.
std::string gif_file(const std::vector<TestImage>& frames) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    const TestImage& first = frames.front();
    // At most 255 colours, leaving index 255 free for transparency; table entries past the palette
    // stay zero, so black.
    std::vector<Bgra> palette = palette_of(first, 255);
    // The last entry stays the transparent one.
    std::vector<GifColorType> colours(256);
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    // A 256-entry global colour table, which matches the 8 bits of colour resolution given to the
    // screen descriptor.
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // Graphic control extensions need GIF89a, so that version is forced.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(first.width), static_cast<int>(first.height), 8, 0,
                      map);
    for (const TestImage& frame : frames) {
        // Every frame gets a delay of 10 hundredths and transparent index 255, packed into the
        // 4-byte extension written before its image descriptor.
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 10;
        gcb.TransparentColor = 255;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        // Each frame covers the screen from 0,0 with no local colour map, so the global one
        // applies.
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height),
                         false, nullptr);
        std::vector<GifPixelType> line(frame.width);
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            for (std::uint32_t x = 0; x < frame.width; ++x)
                line[x] = frame.at(x, y)[3] == 0 ? 255 : nearest(palette, frame.at(x, y));
            EGifPutLine(gif, line.data(), static_cast<int>(frame.width));
        }
    }
    GifFreeMapObject(map);
    // EGifCloseFile writes the trailer and frees the handle; `out` is complete only after it.
    EGifCloseFile(gif, &error);
    return out;
}

// Unlike gif_file, the palette comes from every frame's pixels, and each frame sits at its own
// offset inside the width x height screen.
std::string animated_gif_file(std::uint16_t width, std::uint16_t height,
                              const std::vector<GifFrame>& frames) {
    // A size-less TestImage used only as a pixel bag, since palette_of reads bgra alone.
    TestImage all;
    for (const GifFrame& frame : frames)
        all.bgra.insert(all.bgra.end(), frame.image.bgra.begin(), frame.image.bgra.end());
    const std::vector<Bgra> palette = palette_of(all, 255);
    std::vector<GifColorType> colours(256);
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    for (const GifFrame& frame : frames) {
        // A negative delay skips the extension, so that frame declares no transparent index, while
        // its alpha-0 pixels are still written as 255.
        if (frame.delay >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = frame.disposal;
            gcb.DelayTime = frame.delay;
            gcb.TransparentColor = 255;
            GifByteType extension[4];
            EGifGCBToExtension(&gcb, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }
        const TestImage& image = frame.image;
        EGifPutImageDesc(gif, frame.left, frame.top, static_cast<int>(image.width),
                         static_cast<int>(image.height), false, nullptr);
        std::vector<GifPixelType> line(image.width);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x)
                line[x] = image.at(x, y)[3] == 0 ? 255 : nearest(palette, image.at(x, y));
            EGifPutLine(gif, line.data(), static_cast<int>(image.width));
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

// Builds the pixel data first, then the info header sized to it, then masks and palette, then the
// 14-byte file header whose pixel offset counts everything written before the pixels.
std::string bmp_file(const TestImage& image, const BmpOptions& options) {
    const BmpKind kind = options.kind;
    const int bits = kind == BmpKind::bits1                            ? 1
                     : kind == BmpKind::bits4 || kind == BmpKind::rle4 ? 4
                     : kind == BmpKind::bits8 || kind == BmpKind::rle8 ? 8
                     : kind == BmpKind::bits16_565                     ? 16
                     : kind == BmpKind::bits24                         ? 24
                                                                       : 32;
    // BMP compression codes: 1 is RLE8, 2 is RLE4, 3 is bit fields for 16-bit 565 and 32-bit
    // alpha, 0 is uncompressed.
    const std::uint32_t compression = kind == BmpKind::rle8   ? 1
                                      : kind == BmpKind::rle4 ? 2
                                      : kind == BmpKind::bits16_565 || kind == BmpKind::bits32_alpha
                                          ? 3
                                          : 0;
    // Palettes hold up to 2, 16 or 256 entries for 1, 4 and 8 bits.
    const std::vector<Bgra> palette =
        bits <= 8 ? palette_of(image, std::size_t{1} << bits) : std::vector<Bgra>{};
    // 32-bit alpha uses the 108-byte V4 header, which carries four channel masks, alpha included.
    const bool v4 = kind == BmpKind::bits32_alpha;
    const std::uint32_t header = v4 ? 108 : 40;
    std::string pixels;
    // Rows pad to a multiple of 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes,
    // at 1 bit (5 + 31) / 32 * 4 = 4.
    const std::size_t stride = (std::size_t{image.width} * bits + 31) / 32 * 4;
    for (std::uint32_t r = 0; r < image.height; ++r) {
        // BMP rows run bottom to top unless the height is negative, so by default file row r holds
        // image row height - 1 - r.
        const std::uint32_t y = options.top_down ? r : image.height - 1 - r;
        if (compression == 1 || compression == 2) {
            // One run per pixel: simple and enough to exercise the reader.
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint8_t index = nearest(palette, image.at(x, y));
                pixels += static_cast<char>(1);
                // Each encoded run is a count then a value; RLE4 sets the index in both nibbles,
                // though a one-pixel run uses only the high one.
                pixels += static_cast<char>(compression == 2 ? index << 4 | index : index);
            }
            // 0, 0 ends each line; RLE lines are not padded to the stride.
            pixels += std::string("\0\0", 2);
            continue;
        }
        std::string row(stride, '\0');
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            if (bits <= 8) {
                const std::uint32_t bit = x * bits;
                // Pixels pack from the high bits down: at 4 bits x = 0 shifts by 4 and x = 1 by 0;
                // at 1 bit x = 3 shifts by 4.
                row[bit / 8] =
                    static_cast<char>(row[bit / 8] | nearest(palette, p) << (8 - bits - bit % 8));
            } else if (bits == 16) {
                // 5 bits red, 6 green, 5 blue, stored low byte first; white gives 0xFFFF, pure
                // green 0x07E0.
                const std::uint32_t v = (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3;
                row[x * 2] = static_cast<char>(v & 0xFF);
                row[x * 2 + 1] = static_cast<char>(v >> 8);
            } else {
                // BMP orders B, G, R (and A) as TestImage does, so 24 bits copy each pixel's first
                // three bytes and 32 bits all four.
                std::memcpy(&row[x * (bits / 8)], p, bits / 8);
            }
        }
        pixels += row;
    }
    // 0, 1 marks the end of the bitmap.
    if (compression == 1 || compression == 2) pixels += std::string("\0\1", 2);
    std::string info;
    put32(&info, header);
    put32(&info, image.width);
    // Top-down files store the height negated, as a two's complement 32-bit value.
    put32(&info,
          static_cast<std::uint32_t>(options.top_down ? -static_cast<std::int32_t>(image.height)
                                                      : static_cast<std::int32_t>(image.height)));
    put16(&info, 1);
    put16(&info, static_cast<std::uint32_t>(bits));
    put32(&info, compression);
    // The image size field; for uncompressed files it is stride * height.
    put32(&info, static_cast<std::uint32_t>(pixels.size()));
    // Resolution of 2835 pixels per metre in both directions.
    put32(&info, 2835), put32(&info, 2835);
    // Colours used, then colours important, where 0 means all.
    put32(&info, static_cast<std::uint32_t>(palette.size()));
    put32(&info, 0);
    std::string extra;
    // After a 40-byte header the three 565 masks follow as part of `extra`, ahead of any palette.
    if (kind == BmpKind::bits16_565)
        put32(&extra, 0xF800), put32(&extra, 0x07E0), put32(&extra, 0x001F);
    // For V4 the masks sit inside the header and the rest of its 108 bytes is zero-filled.
    if (v4) {
        put32(&info, 0x00FF0000), put32(&info, 0x0000FF00), put32(&info, 0x000000FF),
            put32(&info, 0xFF000000);
        info.append(header - info.size(), '\0');
    }
    // Palette entries are B, G, R and a zero byte.
    for (const Bgra& c : palette)
        extra += std::string{static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r),
                             '\0'};
    std::string file("BM");
    // Example: a 2 x 2 24-bit file has offset 14 + 40 = 54 and two rows of 8 bytes, so a file size
    // of 70.
    const auto offset = static_cast<std::uint32_t>(14 + info.size() + extra.size());
    put32(&file, static_cast<std::uint32_t>(offset + pixels.size()));
    put32(&file, 0);
    put32(&file, offset);
    return file + info + extra + pixels;
}

// Each page becomes its own directory of 8-bit RGBA, contiguous, with unassociated alpha to match
// TestImage's straight alpha, compressed with LZW, written to a mkstemp file that is read back
// whole and removed.
std::string tiff_file(const std::vector<TestImage>& pages, std::uint16_t orientation,
                      std::string_view icc, std::uint32_t rows_per_strip) {
    char name[] = "/tmp/tavrel-fixture-XXXXXX";
    const int fd = mkstemp(name);
    TIFF* tif = TIFFFdOpen(fd, name, "w");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TestImage& page = pages[i];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // 0 means one strip per page.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip ? rows_per_strip : page.height);
        // Multi-page files mark each directory as a page of one document.
        if (pages.size() > 1) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Orientation 0 is the no-tag value, so the tag goes only on the first page and only when
        // asked for.
        if (i == 0 && orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
        if (i == 0 && !icc.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()),
                         icc.data());
        const std::vector<std::uint8_t> rgba = to_rgba(page);
        for (std::uint32_t y = 0; y < page.height; ++y)
            TIFFWriteScanline(
                tif, const_cast<std::uint8_t*>(&rgba[std::size_t{y} * page.width * 4]), y, 0);
        // Closes the current directory so the next page's fields start a new one.
        TIFFWriteDirectory(tif);
    }
    // TIFFClose flushes the file, so the read below sees all of it.
    TIFFClose(tif);
    std::FILE* file = std::fopen(name, "rb");
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    std::fclose(file);
    std::remove(name);
    return bytes;
}

// libwebp allocates the output and returns its size; it is copied, then freed with WebPFree. The
// stride of width * 4 means tightly packed BGRA.
std::string webp_file(const TestImage& image) {
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeLosslessBGRA(
        image.bgra.data(), static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4), &output);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

std::string webp_lossy_file(const TestImage& image) {
    std::uint8_t* output = nullptr;
    // Lossy at quality factor 90.
    const std::size_t size = WebPEncodeBGRA(image.bgra.data(), static_cast<int>(image.width),
                                            static_cast<int>(image.height),
                                            static_cast<int>(image.width * 4), 90, &output);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

// Wraps a lossless WebP in the extended format: a VP8X chunk with the claimed canvas size, then
// the simple file's image chunk.
std::string webp_with_canvas(const TestImage& image, std::uint32_t width, std::uint32_t height) {
    const std::string simple = webp_file(image);
    std::string chunk("VP8X");
    // The chunk payload is 10 bytes: 4 of flags and reserved bits, all zero, then two 24-bit
    // sizes.
    put32(&chunk, 10);
    put32(&chunk, 0);
    // A 24-bit little-endian writer; VP8X stores each canvas side minus one, so width 640 becomes
    // 639, bytes 7F 02 00.
    const auto put24 = [&](std::uint32_t v) {
        put16(&chunk, v & 0xFFFF), chunk.push_back(static_cast<char>(v >> 16));
    };
    put24(width - 1);
    put24(height - 1);
    // substr(12) drops the simple file's RIFF header ("RIFF", size, "WEBP") and keeps its image
    // chunk.
    const std::string body = "WEBP" + chunk + simple.substr(12);
    std::string file("RIFF");
    // The RIFF size counts everything after the size field: "WEBP", VP8X and the image chunk.
    put32(&file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

// libheif calls the writer as it serialises; each piece is appended to the string passed as user
// data and reported as written.
std::string heif_context_bytes(heif_context* context) {
    std::string out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context, &writer, &out);
    return out;
}

namespace {

// Without alpha the picture is stored as three channels only, with no alpha image beside it.
std::string heif_file(const TestImage& image, heif_compression_format format, bool with_thumbnail,
                      bool alpha, int orientation = 1) {
    // Returns an empty string at once when libheif lacks an encoder for the format.
    if (!heif_have_encoder_for_format(format)) return {};
#if defined(__SANITIZE_ADDRESS__)
    // x265 keeps a few process-wide blocks that it never frees.
    const __lsan::ScopedDisabler encoder_blocks;
#endif
    // The leak disabler above lives to the end of the function, so every allocation below is left
    // out of leak reports.
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    std::string out;
    // If no encoder comes back, `out` stays empty.
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* picture = nullptr;
        heif_image_create(static_cast<int>(image.width), static_cast<int>(image.height),
                          heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, static_cast<int>(image.width),
                             static_cast<int>(image.height), 8);
        int stride = 0;
        // The plane's stride may exceed width * channels, so rows are addressed through it.
        std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        const std::vector<std::uint8_t> rgba = to_rgba(image);
        const std::size_t channels = alpha ? 4 : 3;
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x)
                std::memcpy(plane + y * stride + x * channels,
                            &rgba[(std::size_t{y} * image.width + x) * 4], channels);
        heif_image_handle* handle = nullptr;
        heif_encoding_options* options = heif_encoding_options_alloc();
        // The orientation number passes through unchanged as a heif_orientation.
        options->image_orientation = static_cast<heif_orientation>(orientation);
        heif_context_encode_image(context, picture, encoder, options, &handle);
        heif_encoding_options_free(options);
        if (with_thumbnail && handle) {
            heif_image_handle* thumbnail = nullptr;
            // The thumbnail's bounding size is half the larger side: 200 x 100 gives 100.
            heif_context_encode_thumbnail(context, picture, handle, encoder, nullptr,
                                          static_cast<int>(std::max(image.width, image.height) / 2),
                                          &thumbnail);
            if (thumbnail) heif_image_handle_release(thumbnail);
        }
        // Handles, picture and encoder are released here; the encoded images stay in the context,
        // which heif_context_bytes then writes out.
        if (handle) heif_image_handle_release(handle);
        heif_image_release(picture);
        heif_encoder_release(encoder);
        out = heif_context_bytes(context);
    }
    heif_context_free(context);
    return out;
}

}  // namespace

std::string avif_file(const TestImage& image, bool with_thumbnail) {
    // AVIF files always carry alpha.
    return heif_file(image, heif_compression_AV1, with_thumbnail, true);
}

std::string heic_file(const TestImage& image, bool alpha, int orientation) {
    // HEIC files never get a thumbnail here.
    return heif_file(image, heif_compression_HEVC, false, alpha, orientation);
}

// IHDR is the first chunk after the 8-byte signature, so its length is at 8, type at 12, width at
// 16 and height at 20.
std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height) {
    // IHDR data starts at 16; its CRC covers type and data (12..29).
    set32be(&png, 16, width);
    set32be(&png, 20, height);
    // Type plus 13 data bytes is 17, so the CRC lands at 29; the input must be a PNG at least 33
    // bytes long.
    set32be(&png, 29, crc32(reinterpret_cast<const std::uint8_t*>(png.data()) + 12, 17));
    return png;
}

std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    // Scans past SOI for the first FF C0, C1 or C2 start-of-frame marker; the bound keeps i + 8
    // inside the string, and with no match the copy comes back unchanged.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto m = static_cast<std::uint8_t>(jpeg[i + 1]);
        if (static_cast<std::uint8_t>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
            // The frame header is marker 2, length 2, precision 1, then height and width
            // big-endian at i + 5 and i + 7.
            jpeg[i + 5] = static_cast<char>(height >> 8),
                     jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8),
                     jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

std::string with_bmp_size(std::string bmp, std::int32_t width, std::int32_t height) {
    std::string w, h;
    put32(&w, static_cast<std::uint32_t>(width));
    put32(&h, static_cast<std::uint32_t>(height));
    // The 14-byte file header and the 4-byte header size put width at 18 and height at 22; a
    // negative height means top-down, as in bmp_file.
    bmp.replace(18, 4, w);
    bmp.replace(22, 4, h);
    return bmp;
}

std::string with_gif_size(std::string gif, std::uint16_t width, std::uint16_t height) {
    std::string s;
    put16(&s, width);
    put16(&s, height);
    // The logical screen width and height follow the 6-byte signature; frame descriptors keep
    // their own sizes.
    gif.replace(6, 4, s);
    return gif;
}

// A hand-built uncompressed 8-bit gray TIFF whose header claims width x height while its single
// strip holds only 16 bytes of 0x80.
std::string tiff_claiming(std::uint32_t width, std::uint32_t height) {
    std::string s("II*\0", 4);
    put32(&s, 8);
    const std::uint16_t count = 8;
    put16(&s, count);
    // Each entry is tag, type, count 1 and a 4-byte value field; a SHORT (type 3) fills its first
    // two bytes with two bytes of padding, a LONG (type 4) fills it all.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(&s, tag), put16(&s, type), put32(&s, 1);
        if (type == 3)
            put16(&s, value), put16(&s, 0);
        else
            put32(&s, value);
    };
    // Pixel data follows the IFD: 8 header bytes, 2 for the count, 8 entries of 12 and 4 for the
    // next-IFD offset, so 110.
    const std::uint32_t data = 8 + 2 + count * 12 + 4;
    // Tags in ascending order: width, length, bits per sample 8, compression 1 (none), photometric
    // 1, strip offset, rows per strip equal to the height, strip byte count 16.
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, data);
    entry(278, 4, height);
    entry(279, 4, 16);
    // A zero next-IFD offset: a single page.
    put32(&s, 0);
    s.append(16, '\x80');
    return s;
}

// Each name's extension picks the encoder, any name not ending in .png or .jpg falling to
// bmp_file, all with default options.
std::vector<NamedPicture> natural_order_pictures() {
    const std::pair<const char*, std::uint32_t> files[] = {{"img1.png", 0xE02020},
                                                           {"img2.png", 0x20C040},
                                                           {"IMG3.jpg", 0x2040E0},
                                                           {"img10.png", 0xE0C020},
                                                           {"img20.bmp", 0xC020C0}};
    std::vector<NamedPicture> pictures;
    for (const auto& [name, colour] : files) {
        // The 0xRRGGBB colour goes through bgra_of and is also stored as is, so tests can compare
        // decoded pixels with it.
        const TestImage image = solid_image(160, 120, bgra_of(colour));
        const std::string file = name;
        pictures.push_back({file, colour,
                            file.ends_with(".png")   ? png_file(image)
                            : file.ends_with(".jpg") ? jpeg_file(image)
                                                     : bmp_file(image)});
    }
    return pictures;
}
