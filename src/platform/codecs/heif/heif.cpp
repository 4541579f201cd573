// HEIC, HEIF and AVIF through libheif, and an HEVC picture or grid the boxes reader understands
// straight through libde265. The rotation and mirroring of such a picture are reported as its
// orientation and left to the portable code; libheif turns (and crops) any other itself.

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/codecs/codec.h"
#include "platform/codecs/codec_module.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/hevc_grid.h"
#include "platform/codecs/heif/hevc_picture.h"
#include "platform/codecs/heif/ycbcr_rows.h"
#include "platform/codecs/heif_colour.h"
#include "platform/codecs/module_signatures.h"

namespace platform::codecs {

namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using NclxPtr = std::unique_ptr<heif_color_profile_nclx, NclxDeleter>;

// libheif may hand out the profile it made and still refuse a code point in it: ours to free
// either way.
NclxPtr nclx_of(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    NclxPtr owned(nclx);
    return error.code == heif_error_Ok ? std::move(owned) : nullptr;
}
NclxPtr nclx_of(const heif_image* image) {
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_get_nclx_color_profile(image, &nclx);
    NclxPtr owned(nclx);
    return error.code == heif_error_Ok ? std::move(owned) : nullptr;
}

// The bytes must outlive the context: it reads them in place.
struct Opened {
    ContextPtr context;
    HandlePtr handle;
};

std::int32_t status_of(const heif_error& error) {
    if (error.code == heif_error_Ok) return 0;
    return error.code == heif_error_Memory_allocation_error ? IMAGING_OUT_OF_MEMORY
                                                            : IMAGING_BAD_DATA;
}

std::int32_t open(Bytes file, Picture picture, Opened* opened, std::uint32_t threads = 1) {
    opened->context.reset(heif_context_alloc());
    if (!opened->context) return IMAGING_OUT_OF_MEMORY;
    // The tiles of a grid picture decode on this many threads.
    heif_context_set_max_decoding_threads(opened->context.get(), static_cast<int>(threads));
    if (const std::int32_t hr = status_of(heif_context_read_from_memory_without_copy(
            opened->context.get(), file.data(), file.size(), nullptr)))
        return hr;
    heif_image_handle* primary = nullptr;
    if (const std::int32_t hr =
            status_of(heif_context_get_primary_image_handle(opened->context.get(), &primary)))
        return hr;
    opened->handle.reset(primary);
    if (picture == Picture::main) return 0;
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(primary, &id, 1) != 1) return IMAGING_BAD_DATA;
    heif_image_handle* thumbnail = nullptr;
    if (const std::int32_t hr = status_of(heif_image_handle_get_thumbnail(primary, id, &thumbnail)))
        return hr;
    opened->handle.reset(thumbnail);
    return 0;
}

// A colr box: an ICC profile, or nclx code points whose primaries libheif spells out in xy.
ColourProfile read_colour(const heif_image_handle* handle) {
    ColourProfile colour;
    switch (heif_image_handle_get_color_profile_type(handle)) {
        case heif_color_profile_type_prof:
        case heif_color_profile_type_rICC: {
            colour.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
            if (colour.icc.empty() ||
                heif_image_handle_get_raw_color_profile(handle, colour.icc.data()).code !=
                    heif_error_Ok)
                return ColourProfile{};
            colour.kind = ColourProfile::Kind::icc;
            return colour;
        }
        case heif_color_profile_type_nclx: {
            const NclxPtr nclx = nclx_of(handle);
            if (!nclx) return colour;
            if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 &&
                nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1) {
                colour.kind = ColourProfile::Kind::srgb;
                return colour;
            }
            if (nclx->color_primaries == heif_color_primaries_unspecified) return colour;
            std::optional<ColourProfile> numbers = nclx_curve(nclx->transfer_characteristics);
            if (!numbers) return colour;
            numbers->chromaticities = {nclx->color_primary_white_x, nclx->color_primary_white_y,
                                       nclx->color_primary_red_x,   nclx->color_primary_red_y,
                                       nclx->color_primary_green_x, nclx->color_primary_green_y,
                                       nclx->color_primary_blue_x,  nclx->color_primary_blue_y};
            return *numbers;
        }
        default:
            return colour;
    }
}

bool opaque_8_bit(const heif_image_handle* handle) {
    return !heif_image_handle_has_alpha_channel(handle) &&
           heif_image_handle_get_luma_bits_per_pixel(handle) == 8 &&
           heif_image_handle_get_chroma_bits_per_pixel(handle) == 8;
}

// The primary picture when its HEVC data goes straight to the decoder (an opaque 8-bit one).
bool find_direct_picture(Bytes file, Picture picture, const heif_image_handle* handle,
                         HevcImage* image) {
    return picture == Picture::main && opaque_8_bit(handle) && find_hevc_image(file, image);
}

std::int32_t read_info(Bytes file, Picture picture, ImageInfo* info) {
    Opened opened;
    if (const std::int32_t hr = open(file, picture, &opened)) return hr;
    const int width = heif_image_handle_get_width(opened.handle.get());
    const int height = heif_image_handle_get_height(opened.handle.get());
    if (width <= 0 || height <= 0) return IMAGING_BAD_DATA;
    info->size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    info->orientation = {TAG_TYPE_SHORT, 1};
    // As stored, to be turned by the portable code.
    HevcImage direct;
    if (find_direct_picture(file, picture, opened.handle.get(), &direct)) {
        info->size = direct.size;
        info->orientation.value = static_cast<std::uint32_t>(direct.orientation);
    }
    info->has_thumbnail_picture =
        picture == Picture::main &&
        heif_image_handle_get_number_of_thumbnails(opened.handle.get()) > 0;
    info->colour = read_colour(opened.handle.get());
    return 0;
}

// The whole factor (1, 2, 4 or 8) by which `size` reduces the picture, or 0.
std::uint32_t reduction_of(ImageSize full, ImageSize size) {
    for (std::uint32_t factor = 1; factor <= 8; factor *= 2)
        if ((full.width + factor - 1) / factor == size.width &&
            (full.height + factor - 1) / factor == size.height)
            return factor;
    return 0;
}

// The largest reduction that still gives at least `wanted`: the decoder averages the planes
// down before converting them.
ImageSize closest_size(const ImageInfo& info, ImageSize wanted) {
    ImageSize best = info.size;
    for (std::uint32_t factor = 2; factor <= 8; factor *= 2) {
        const ImageSize reduced{(info.size.width + factor - 1) / factor,
                                (info.size.height + factor - 1) / factor};
        if (reduced.width < wanted.width || reduced.height < wanted.height) break;
        best = reduced;
    }
    return best;
}

// The matrix libheif would convert with: the file's nclx box, else the stream's own.
bool matrix_of(const heif_image_handle* handle, std::uint16_t stream_matrix, bool stream_full_range,
               YcbcrMatrix* matrix) {
    const NclxPtr nclx = nclx_of(handle);
    if (!nclx) return ycbcr_matrix_of(stream_matrix, stream_full_range, matrix);
    return ycbcr_matrix_of(nclx->matrix_coefficients, nclx->full_range_flag != 0, matrix);
}

// The same for a picture libheif decoded, which carries the stream's description.
bool matrix_of(const heif_image_handle* handle, const heif_image* image, YcbcrMatrix* matrix) {
    const NclxPtr nclx = nclx_of(image);
    if (!nclx) return matrix_of(handle, heif_matrix_coefficients_unspecified, true, matrix);
    return matrix_of(handle, nclx->matrix_coefficients, nclx->full_range_flag != 0, matrix);
}

// The planes of an 8-bit Y'CbCr or grey picture; false for anything else.
bool planes_of(const heif_image* image, YcbcrPlanes* planes) {
    const heif_colorspace space = heif_image_get_colorspace(image);
    const heif_chroma chroma = heif_image_get_chroma_format(image);
    const bool grey = space == heif_colorspace_monochrome;
    if (!grey && space != heif_colorspace_YCbCr) return false;
    if (heif_image_has_channel(image, heif_channel_Alpha)) return false;
    int stride = 0;
    planes->y = heif_image_get_plane_readonly(image, heif_channel_Y, &stride);
    planes->y_stride = stride;
    if (!planes->y || heif_image_get_bits_per_pixel_range(image, heif_channel_Y) != 8) return false;
    planes->width = static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_Y));
    planes->height = static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_Y));
    if (grey) return true;
    switch (chroma) {
        case heif_chroma_420:
            planes->shift_x = planes->shift_y = 1;
            break;
        case heif_chroma_422:
            planes->shift_x = 1;
            break;
        case heif_chroma_444:
            break;
        default:
            return false;
    }
    int cb_stride = 0;
    int cr_stride = 0;
    planes->cb = heif_image_get_plane_readonly(image, heif_channel_Cb, &cb_stride);
    planes->cr = heif_image_get_plane_readonly(image, heif_channel_Cr, &cr_stride);
    planes->c_stride = cb_stride;
    const int c_width =
        static_cast<int>((planes->width + (1u << planes->shift_x) - 1) >> planes->shift_x);
    const int c_height =
        static_cast<int>((planes->height + (1u << planes->shift_y) - 1) >> planes->shift_y);
    for (const heif_channel channel : {heif_channel_Cb, heif_channel_Cr})
        if (heif_image_get_bits_per_pixel_range(image, channel) != 8 ||
            heif_image_get_width(image, channel) < c_width ||
            heif_image_get_height(image, channel) < c_height)
            return false;
    return planes->cb && planes->cr && cb_stride == cr_stride;
}

// Gives libheif's RGBA picture as premultiplied BGRA, each factor x factor block averaged.
std::int32_t give_rgba_rows(const heif_image* image, ImageSize full, std::uint32_t factor,
                            RowSink sink) {
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!plane ||
        heif_image_get_width(image, heif_channel_interleaved) != static_cast<int>(full.width) ||
        heif_image_get_height(image, heif_channel_interleaved) != static_cast<int>(full.height) ||
        stride < static_cast<int>(full.width * 4))
        return IMAGING_BAD_DATA;
    const std::uint32_t out_width = (full.width + factor - 1) / factor;
    std::vector<std::uint8_t> row(std::size_t{full.width} * 4);
    std::vector<std::uint32_t> sums(std::size_t{out_width} * 4);
    std::vector<std::uint8_t> out(std::size_t{out_width} * 4);
    for (std::uint32_t top = 0; top < full.height; top += factor) {
        const std::uint32_t rows = std::min(factor, full.height - top);
        std::fill(sums.begin(), sums.end(), 0u);
        for (std::uint32_t y = top; y < top + rows; ++y) {
            std::memcpy(row.data(), plane + std::size_t{y} * static_cast<std::size_t>(stride),
                        row.size());
            swap_red_blue(row);
            premultiply_bgra(row);
            for (std::uint32_t x = 0; x < full.width; ++x)
                for (std::uint32_t c = 0; c < 4; ++c)
                    sums[std::size_t{x / factor} * 4 + c] += row[std::size_t{x} * 4 + c];
        }
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const std::uint32_t count = std::min(factor, full.width - x * factor) * rows;
            for (std::uint32_t c = 0; c < 4; ++c)
                out[std::size_t{x} * 4 + c] =
                    static_cast<std::uint8_t>((sums[std::size_t{x} * 4 + c] + count / 2) / count);
        }
        if (const std::int32_t hr = give_rows(sink, out.data(), 1)) return hr;
    }
    return 0;
}

// The matrix of the file's nclx box for a grid's tiles; false when it is one these rows do not
// handle.
bool grid_colours_of(const heif_image_handle* handle, GridColours* colours) {
    const NclxPtr nclx = nclx_of(handle);
    colours->from_file = nclx != nullptr;
    return !nclx ||
           ycbcr_matrix_of(nclx->matrix_coefficients, nclx->full_range_flag != 0, &colours->matrix);
}

// Straight from libde265's planes, a grid's tiles on `threads` threads. Fails without a row
// given when the streams do not decode, so that libheif can have its say.
std::int32_t give_direct_rows(const HevcImage& image, const heif_image_handle* handle,
                              std::uint32_t factor, std::uint32_t threads, RowSink sink,
                              bool* gave_rows) {
    *gave_rows = false;
    if (image.grid) {
        GridColours colours;
        if (!grid_colours_of(handle, &colours)) return IMAGING_BAD_DATA;
        return give_hevc_grid_rows(image, colours, factor, threads, sink, gave_rows);
    }
    HevcFrame frame;
    YcbcrMatrix matrix;
    if (const std::int32_t hr = decode_hevc(image.tiles[0], threads, &frame)) return hr;
    if (!matrix_of(handle, frame.matrix_coefficients, frame.full_range, &matrix))
        return IMAGING_BAD_DATA;
    *gave_rows = true;
    return give_ycbcr_rows(frame.planes, matrix, factor, sink);
}

// The whole picture is decoded. An opaque 8-bit one comes as Y'CbCr planes in the chroma it is
// stored in, reduced and converted here row by row: straight from libde265 when the boxes
// reader understands it, else through libheif; anything else is converted to RGBA by libheif.
std::int32_t decode(Bytes file, Picture picture, const ImageInfo& info, ImageSize size,
                    RowSink sink, std::uint64_t whole_frame_limit) {
    if (!whole_frame_allowed(info.size, whole_frame_limit)) return IMAGING_FILE_TOO_LARGE;
    const std::uint32_t factor = reduction_of(info.size, size);
    if (factor == 0) return IMAGING_BAD_DATA;
    Opened opened;
    if (const std::int32_t hr = open(file, picture, &opened, info.decoding_threads)) return hr;
    const heif_image_handle* handle = opened.handle.get();
    HevcImage direct;
    const bool turned_here = find_direct_picture(file, picture, handle, &direct);
    if (turned_here && !(direct.size == info.size)) return IMAGING_BAD_DATA;
    if (turned_here) {
        bool gave_rows = false;
        const std::int32_t hr =
            give_direct_rows(direct, handle, factor, info.decoding_threads, sink, &gave_rows);
        if (hr == 0 || gave_rows || hr == IMAGING_CANCELLED) return hr;
        if (!still_wanted(sink)) return IMAGING_CANCELLED;
    }
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
        heif_decoding_options_alloc());
    // The orientation reported already turns such a picture.
    options->ignore_transformations = turned_here ? 1 : 0;
    heif_image* decoded = nullptr;
    if (opaque_8_bit(handle)) {
        // In the picture's own chroma (libheif upsamples 4:2:0 to 4:4:4 as for its RGB): asked
        // for 4:2:0, it would halve the colour detail of a 4:4:4 or 4:2:2 picture.
        if (heif_decode_image(handle, &decoded, heif_colorspace_undefined, heif_chroma_undefined,
                              options.get())
                .code == heif_error_Ok) {
            const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
            YcbcrPlanes planes;
            YcbcrMatrix matrix;
            if (planes_of(image.get(), &planes) && matrix_of(handle, image.get(), &matrix)) {
                if (planes.width != info.size.width || planes.height != info.size.height)
                    return IMAGING_BAD_DATA;
                return give_ycbcr_rows(planes, matrix, factor, sink);
            }
        }
        decoded = nullptr;
        if (!still_wanted(sink)) return IMAGING_CANCELLED;
    }
    // Alpha, more than 8 bits, or a matrix these rows do not handle: libheif converts.
    if (const std::int32_t hr = status_of(heif_decode_image(
            handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get())))
        return hr;
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    return give_rgba_rows(image.get(), info.size, factor, sink);
}

// Asked once per file of the folder with such an extension: the answers are kept.
bool extension_installed(std::string_view extension) {
    static const bool av1 = heif_have_decoder_for_format(heif_compression_AV1) != 0;
    static const bool hevc = heif_have_decoder_for_format(heif_compression_HEVC) != 0;
    return extension == ".avif" ? av1 : hevc;
}

}  // namespace

extern "C" TAVREL_MODULE_ENTRY const Codec* tavrel_heif_codec() {
    static const Codec codec{
        ContainerKind::heif, HEIF_EXTENSIONS, extension_installed, is_heif, read_info,
        closest_size,        decode};
    return &codec;
}

}  // namespace platform::codecs
