#include "platform/codecs/hevc_picture.h"

#include <libde265/de265.h>

#include <algorithm>

namespace platform::codecs {

namespace {

bool push_units(de265_decoder_context* context, const PlainHevcPicture& picture) {
    for (const Bytes header : picture.headers)
        if (de265_push_NAL(context, header.data(), static_cast<int>(header.size()), 0, nullptr) !=
            DE265_OK)
            return false;
    const Bytes data = picture.data;
    for (std::size_t at = 0; at < data.size();) {
        if (picture.length_size > data.size() - at) return false;
        std::size_t size = 0;
        for (std::uint32_t i = 0; i < picture.length_size; ++i) size = size << 8 | data[at + i];
        at += picture.length_size;
        if (size > data.size() - at) return false;
        if (de265_push_NAL(context, data.data() + at, static_cast<int>(size), 0, nullptr) !=
            DE265_OK)
            return false;
        at += size;
    }
    return de265_flush_data(context) == DE265_OK;
}

}  // namespace

std::int32_t decode_hevc(const PlainHevcPicture& picture, std::uint32_t threads, HevcFrame* frame) {
    de265_decoder_context* context = de265_new_decoder();
    if (!context) return IMAGING_OUT_OF_MEMORY;
    frame->decoder.reset(context, [](void* owned) {
        de265_free_decoder(static_cast<de265_decoder_context*>(owned));
    });
    // One thread decodes here; more are workers beside it.
    if (threads > 1 &&
        de265_start_worker_threads(context, static_cast<int>(std::min(threads, 32u))) != DE265_OK)
        return IMAGING_OUT_OF_MEMORY;
    if (!push_units(context, picture)) return IMAGING_BAD_DATA;
    for (int more = 1; more && !de265_peek_next_picture(context);) {
        more = 0;
        if (!de265_isOK(de265_decode(context, &more))) break;
    }
    const de265_image* image = de265_get_next_picture(context);
    if (!image || de265_get_image_width(image, 0) != static_cast<int>(picture.size.width) ||
        de265_get_image_height(image, 0) != static_cast<int>(picture.size.height))
        return IMAGING_BAD_DATA;
    YcbcrPlanes& planes = frame->planes;
    const de265_chroma chroma = de265_get_chroma_format(image);
    const int channels = chroma == de265_chroma_mono ? 1 : 3;
    for (int c = 0; c < channels; ++c)
        if (de265_get_bits_per_pixel(image, c) != 8) return IMAGING_BAD_DATA;
    int stride = 0;
    planes.y = de265_get_image_plane(image, 0, &stride);
    planes.y_stride = stride;
    planes.width = picture.size.width;
    planes.height = picture.size.height;
    if (chroma != de265_chroma_mono) {
        int cr_stride = 0;
        planes.cb = de265_get_image_plane(image, 1, &stride);
        planes.cr = de265_get_image_plane(image, 2, &cr_stride);
        if (stride != cr_stride) return IMAGING_BAD_DATA;
        planes.c_stride = stride;
        planes.shift_x = chroma == de265_chroma_444 ? 0 : 1;
        planes.shift_y = chroma == de265_chroma_420 ? 1 : 0;
        const auto c_width = static_cast<int>((planes.width + planes.shift_x) >> planes.shift_x);
        const auto c_height = static_cast<int>((planes.height + planes.shift_y) >> planes.shift_y);
        for (int c = 1; c < 3; ++c)
            if (de265_get_image_width(image, c) < c_width ||
                de265_get_image_height(image, c) < c_height)
                return IMAGING_BAD_DATA;
    }
    if (!planes.y || (channels == 3 && (!planes.cb || !planes.cr))) return IMAGING_BAD_DATA;
    frame->matrix_coefficients =
        static_cast<std::uint16_t>(de265_get_image_matrix_coefficients(image));
    frame->full_range = de265_get_image_full_range_flag(image) != 0;
    return 0;
}

}  // namespace platform::codecs
