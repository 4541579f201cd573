#include "platform/codecs/jpeg_decompress.h"

#include <algorithm>
#include <span>

// clang-format off
#include <jerror.h>
// clang-format on

namespace platform::codecs {

namespace {

constexpr int ROWS_PER_CALL = 16;

void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    // Running out of data is only a warning to libjpeg; for us the file is broken.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*>(cinfo->err)->truncated = true;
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

}  // namespace

// No local of a caller lives across setjmp here; `chunk` belongs to the caller for that reason.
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
    // A multi-scan file is read whole before its first row: cut short, every row shows the
    // scans that arrived. A single scan's rows stop where its data does.
    const bool rows_after_all_data = jpeg_has_multiple_scans(&d.cinfo);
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
        // Rows that came before the data ran out are whole; the call that ran out may have
        // made its rows from nothing.
        JDIMENSION good = count;
        for (JDIMENSION got = 0, more = 1; got < count; got += more) {
            more = jpeg_read_scanlines(&d.cinfo, rows + got, count - got);
            if (more == 0) return IMAGING_BAD_DATA;
            if (d.err.truncated && !rows_after_all_data && good == count) good = got;
        }
        const std::span<std::uint8_t> part(chunk.data(), stride * good);
        if (cmyk) cmyk_to_bgra(part, d.cinfo.saw_Adobe_marker);
        if (const std::int32_t hr = give_rows(sink, part.data(), good)) return hr;
        if (good < count) return IMAGING_BAD_DATA;
    }
    return d.err.truncated ? IMAGING_BAD_DATA : 0;
}

Decompress::Decompress() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    err.pub.emit_message = on_message;
}

Decompress::~Decompress() {
    if (created) jpeg_destroy_decompress(&cinfo);
}

void Decompress::create(Bytes file) {
    jpeg_create_decompress(&cinfo);
    created = true;
    keep_coefficients_in_huge_pages(cinfo, coefficients);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
}

bool upsamples_vertically(Bytes file, unsigned divisor) {
    Decompress d;
    if (setjmp(d.err.jump)) return false;
    d.create(file);
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = divisor;
    jpeg_calc_output_dimensions(&d.cinfo);
    for (int c = 0; c < d.cinfo.num_components; ++c) {
        const jpeg_component_info& component = d.cinfo.comp_info[c];
        if (d.cinfo.max_v_samp_factor * d.cinfo.min_DCT_scaled_size >
            component.v_samp_factor * component.DCT_scaled_size)
            return true;
    }
    return false;
}

}  // namespace platform::codecs
