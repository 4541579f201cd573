// JPEG through libjpeg-turbo: DCT scaling as the codec-side reduction, EXIF orientation and
// IFD1 thumbnail from APP1, the MPF large preview from APP2.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/codecs/codec.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/jpeg_icc.h"

namespace platform::codecs {

namespace {

constexpr std::uint8_t MARKER_SOS = 0xDA;
constexpr std::uint8_t MARKER_EOI = 0xD9;
constexpr std::uint8_t MARKER_APP1 = 0xE1;
constexpr std::uint8_t MARKER_APP2 = 0xE2;
constexpr unsigned DIVISORS[] = {8, 4, 2, 1};
constexpr int ROWS_PER_CALL = 16;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool truncated = false;
};

void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    // Running out of data is only a warning to libjpeg; for us the file is broken.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager*>(cinfo->err)->truncated = true;
}

// Owns a decompressor; create() must run after setjmp so its own failures land there too.
struct Decompress {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    bool created = false;

    Decompress() {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = on_error;
        err.pub.emit_message = on_message;
    }
    ~Decompress() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    void create(Bytes file) {
        jpeg_create_decompress(&cinfo);
        created = true;
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    }
    Decompress(const Decompress&) = delete;
    Decompress& operator=(const Decompress&) = delete;
};

std::uint32_t divided(std::uint32_t side, unsigned divisor) {
    return (side + divisor - 1) / divisor;
}

// APP1 EXIF and APP2 MPF and ICC segments before the first scan. Without a profile the EXIF
// colour space tells sRGB from Adobe RGB, as cameras write it.
void read_segments(Bytes file, ImageInfo* info) {
    IccParts icc;
    std::size_t pos = 2;
    while (pos + 4 <= file.size() && file[pos] == 0xFF) {
        const std::uint8_t marker = file[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == MARKER_SOS || marker == MARKER_EOI) break;
        const std::size_t length = file[pos + 2] << 8 | file[pos + 3];
        if (length < 2 || pos + 2 + length > file.size()) break;
        const Bytes segment = file.subspan(pos + 4, length - 2);
        if (marker == MARKER_APP1 && segment.size() > 6 &&
            std::memcmp(segment.data(), "Exif\0\0", 6) == 0 && info->orientation.type == 0) {
            const ExifInfo exif = read_exif(segment.subspan(6));
            info->orientation = exif.orientation;
            info->thumbnail = exif.thumbnail;
            info->colour = colour_of_exif_space(exif.colour_space);  // an ICC profile wins below
        } else if (marker == MARKER_APP2 && segment.size() > 4 &&
                   std::memcmp(segment.data(), "MPF\0", 4) == 0 && info->preview.empty()) {
            info->preview = read_mpf_preview(segment.subspan(4), file, pos + 8);
        } else if (marker == MARKER_APP2 && is_icc_segment(segment)) {
            icc.add(segment);
        }
        pos += 2 + length;
    }
    if (!icc.parts.empty()) {
        info->colour.kind = ColourProfile::Kind::icc;
        info->colour.icc = icc.joined();
    }
}

bool sniff(Bytes head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    Decompress d;
    if (setjmp(d.err.jump)) return IMAGING_BAD_DATA;
    d.create(file);
    jpeg_read_header(&d.cinfo, TRUE);
    if (d.err.truncated) return IMAGING_BAD_DATA;
    info->size = {d.cinfo.image_width, d.cinfo.image_height};
    read_segments(file, info);
    return 0;
}

ImageSize closest_size(const ImageInfo& info, ImageSize wanted) {
    for (const unsigned divisor : DIVISORS) {
        const ImageSize size{divided(info.size.width, divisor), divided(info.size.height, divisor)};
        if (size.width >= wanted.width && size.height >= wanted.height) return size;
    }
    return info.size;
}

// C, M, Y, K in place to B, G, R, 255. Adobe files store the inks inverted.
void cmyk_to_bgra(std::span<std::uint8_t> pixels, bool inverted) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned ink[4];
        for (int c = 0; c < 4; ++c) ink[c] = inverted ? pixels[i + c] : 255u - pixels[i + c];
        const auto mix = [&](unsigned v) {
            return static_cast<std::uint8_t>((v * ink[3] + 127) / 255);
        };
        const std::uint8_t r = mix(ink[0]), g = mix(ink[1]), b = mix(ink[2]);
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 255;
    }
}

// A multi-scan file keeps every coefficient of the image in memory (128 bytes per block) until
// its last scan. Above a modest size that memory must be paid for by the file: each block then
// needs a byte of data on average, which every real photograph has many times over. A file
// with less (one flat scan spread over a huge frame) would cost hundreds of megabytes for a
// picture it hardly describes.
constexpr std::uint64_t FREE_COEFFICIENT_BYTES = std::uint64_t{64} << 20;
constexpr std::uint64_t COEFFICIENT_BYTES_PER_BLOCK = 128;

bool too_short_for_scans(jpeg_decompress_struct* cinfo, std::size_t file_bytes) {
    if (!jpeg_has_multiple_scans(cinfo)) return false;
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
        blocks += std::uint64_t{cinfo->comp_info[c].width_in_blocks} *
                  cinfo->comp_info[c].height_in_blocks;
    return blocks * COEFFICIENT_BYTES_PER_BLOCK > FREE_COEFFICIENT_BYTES && blocks > file_bytes;
}

// Kept apart from its caller so that no local of the caller lives across setjmp; `chunk`
// belongs to the caller for the same reason.
std::int32_t decode_scaled(Bytes file, unsigned divisor, ImageSize size, RowSink sink,
                           std::vector<std::uint8_t>& chunk) {
    Decompress d;
    if (setjmp(d.err.jump))
        return d.cinfo.err->msg_code == JERR_OUT_OF_MEMORY ? IMAGING_OUT_OF_MEMORY
                                                           : IMAGING_BAD_DATA;
    d.create(file);
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = divisor;
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (too_short_for_scans(&d.cinfo, file.size())) return IMAGING_BAD_DATA;
    jpeg_start_decompress(&d.cinfo);
    if (d.cinfo.output_width != size.width || d.cinfo.output_height != size.height ||
        d.cinfo.output_components != 4)
        return IMAGING_BAD_DATA;
    const std::size_t stride = std::size_t{size.width} * 4;
    chunk.resize(stride * ROWS_PER_CALL);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW rows[ROWS_PER_CALL];
        const JDIMENSION count =
            std::min<JDIMENSION>(ROWS_PER_CALL, d.cinfo.output_height - d.cinfo.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = chunk.data() + i * stride;
        for (JDIMENSION got = 0, more = 1; got < count; got += more) {
            more = jpeg_read_scanlines(&d.cinfo, rows + got, count - got);
            if (more == 0) return IMAGING_BAD_DATA;
        }
        if (d.err.truncated) return IMAGING_BAD_DATA;
        const std::span<std::uint8_t> part(chunk.data(), stride * count);
        if (cmyk) cmyk_to_bgra(part, d.cinfo.saw_Adobe_marker);
        if (const std::int32_t hr = give_rows(sink, part.data(), count)) return hr;
    }
    return 0;
}

std::int32_t decode(Bytes file, Picture, const ImageInfo& info, ImageSize size, RowSink sink,
                    std::uint64_t) {
    std::vector<std::uint8_t> chunk;
    for (const unsigned divisor : DIVISORS)
        if (divided(info.size.width, divisor) == size.width &&
            divided(info.size.height, divisor) == size.height)
            return decode_scaled(file, divisor, size, sink, chunk);
    return IMAGING_BAD_DATA;
}

constexpr const char* EXTENSIONS[] = {".jpg", ".jpeg", ".jpe", ".jfif"};

}  // namespace

const Codec JPEG_CODEC{ContainerKind::jpeg, EXTENSIONS,   nullptr, sniff,
                       read_info,           closest_size, decode};

}  // namespace platform::codecs
