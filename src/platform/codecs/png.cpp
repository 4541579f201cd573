// PNG through libpng: every colour type and depth to premultiplied BGRA; orientation from eXIf.

#include <png.h>

#include <cstring>
#include <vector>

#include "platform/codecs/codec.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/png_image_data.h"
#include "platform/codecs/png_tags.h"

namespace platform::codecs {

namespace {

// Ancillary chunks are small; a larger one is a broken or hostile file.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 16u << 20;

struct Reader {
    Bytes file;
    std::size_t pos = 0;
};

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->file.size() - reader->pos) png_error(png, "truncated");
    std::memcpy(data, reader->file.data() + reader->pos, length);
    reader->pos += length;
}

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Owns a read struct and its info struct.
struct Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Reader reader;

    explicit Png(Bytes file) : reader{file} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
        if (png) info = png_create_info_struct(png);
        if (info) {
            png_set_read_fn(png, &reader, read_bytes);
            // Sizes are judged by the portable decoder; libpng's own cap is lower than ours.
            png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
            png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
            // libpng only warns about a chunk longer than that limit and then allocates (and
            // zeroes) what its length claims, up to 2 GB for a text chunk in a tiny file. So it
            // reads no chunk it need not: the others are skipped a small buffer at a time, and
            // eXIf, sRGB, gAMA and cHRM come from our own bounded chunk reader.
            png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
            static constexpr png_byte ICCP[] = "iCCP";
            png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, ICCP, 1);
        }
    }
    ~Png() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;
};

// iCCP first, then sRGB, then gAMA and cHRM: the order of precedence PNG gives them. The others
// come from the chunk reader the Windows imaging shares, so both systems read them alike.
ColourProfile read_colour(png_structp png, png_infop info, const ColourProfile& tagged) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 icc_length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &icc, &icc_length) != 0 && icc) {
        ColourProfile colour;
        colour.kind = ColourProfile::Kind::icc;
        colour.icc.assign(icc, icc + icc_length);
        return colour;
    }
    return tagged;
}

bool sniff(Bytes head) { return head.size() >= 8 && png_sig_cmp(head.data(), 0, 8) == 0; }

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    Png p(file);
    if (!p.info) return IMAGING_OUT_OF_MEMORY;
    if (setjmp(png_jmpbuf(p.png))) return IMAGING_BAD_DATA;
    png_read_info(p.png, p.info);
    info->size = {png_get_image_width(p.png, p.info), png_get_image_height(p.png, p.info)};
    const PngTags tags = read_png_tags(file);
    if (!tags.exif.empty()) info->orientation = read_exif(tags.exif).orientation;
    info->colour = read_colour(p.png, p.info, tags.colour);
    return 0;
}

// Samples per pixel when the image data can be read without libpng (8-bit gray, gray + alpha,
// RGB or RGBA, not interlaced, no tRNS); else 0.
std::uint32_t plain_channels(png_structp png, png_infop info) {
    if (png_get_bit_depth(png, info) != 8 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        return 0;
    switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_GRAY:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 0;
    }
}

// Rows go to the sink as they are read; an interlaced image completes its rows only in the
// last pass, so it is read whole first, within the limit.
// `pixels` belongs to the caller so that no local changed after setjmp outlives a jump.
std::int32_t decode_into(Bytes file, ImageSize size, RowSink sink, std::uint64_t whole_frame_limit,
                         std::vector<std::uint8_t>& pixels) {
    Png p(file);
    if (!p.info) return IMAGING_OUT_OF_MEMORY;
    if (setjmp(png_jmpbuf(p.png))) return IMAGING_BAD_DATA;
    png_read_info(p.png, p.info);
    if (png_get_image_width(p.png, p.info) != size.width ||
        png_get_image_height(p.png, p.info) != size.height)
        return IMAGING_BAD_DATA;
    if (const std::uint32_t channels = plain_channels(p.png, p.info))
        return decode_plain_png(file, size, channels, sink);
    // Without an alpha channel or tRNS every pixel is opaque and premultiplying changes nothing.
    const bool alpha = (png_get_color_type(p.png, p.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                       png_get_valid(p.png, p.info, PNG_INFO_tRNS) != 0;
    png_set_expand(p.png);  // palette, low gray depths and tRNS to full channels
    png_set_scale_16(p.png);
    png_set_gray_to_rgb(p.png);
    png_set_bgr(p.png);
    png_set_filler(p.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(p.png);
    png_read_update_info(p.png, p.info);
    const std::size_t stride = std::size_t{size.width} * 4;
    if (png_get_rowbytes(p.png, p.info) != stride) return IMAGING_BAD_DATA;
    const bool whole = passes > 1;
    if (whole && !whole_frame_allowed(size, whole_frame_limit)) return IMAGING_FILE_TOO_LARGE;
    pixels.resize(whole ? stride * size.height : stride);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < size.height; ++y) {
            std::uint8_t* row = pixels.data() + (whole ? y * stride : 0);
            png_read_row(p.png, row, nullptr);
            if (whole) {
                if (y % 64 == 0 && !still_wanted(sink)) return IMAGING_CANCELLED;
                continue;
            }
            if (alpha) premultiply_bgra({row, stride});
            if (const std::int32_t hr = give_rows(sink, row, 1)) return hr;
        }
    }
    if (!whole) return 0;
    // Premultiply only once every pass has landed: later passes merge into these rows.
    if (alpha) premultiply_bgra(pixels);
    return give_frame(sink, pixels.data(), size);
}

std::int32_t decode(Bytes file, Picture, const ImageInfo&, ImageSize size, RowSink sink,
                    std::uint64_t whole_frame_limit) {
    std::vector<std::uint8_t> pixels;
    return decode_into(file, size, sink, whole_frame_limit, pixels);
}

constexpr const char* EXTENSIONS[] = {".png"};

}  // namespace

const Codec PNG_CODEC{ContainerKind::png, EXTENSIONS, nullptr, sniff, read_info, nullptr, decode};

}  // namespace platform::codecs
