/*
 * Decodes one HEVC item with libde265. The hvcC headers and the length-prefixed NAL units are
 * pushed in, the decoder runs until a picture comes out, and that picture is checked against the
 * file's size and bit depth before its planes are described in the frame. A custom allocator gives
 * large 8-bit pictures their planes in one huge-page block, and refuses pictures much larger than
 * the ispe size. Its matching release tells such blocks apart by the user data of plane 0. The
 * HevcItem travels to the allocator as user data, so it must stay valid while the decoder can
 * allocate.
 */
#include "platform/codecs/heif/hevc_picture.h"

#include <libde265/de265.h>

#include <algorithm>

#include "platform/posix/huge_page_buffer.h"
#include "platform/posix/huge_pages.h"

namespace platform::codecs {

namespace {

// How much larger than the picture the coded one may be: whole coding blocks and a little.
constexpr std::uint64_t MAX_CODED_MARGIN = 64;

// An 8-bit picture of several megabytes gets its planes in one block of huge pages: the decoder
// writes every sample, and the first touch of each 4 KiB page is a fault of its own.
int get_planes(de265_decoder_context* context, de265_image_spec* layout, de265_image* image,
               void* userdata) {
    // A stream that claims a picture far larger than the file says gets no memory for it.
    const ImageSize said = static_cast<const HevcItem*>(userdata)->size;
    // Negative sizes, or any side more than MAX_CODED_MARGIN past the ispe size, are refused by
    // returning 0 before any memory is taken.
    if (layout->width < 0 || layout->height < 0 ||
        static_cast<std::uint64_t>(layout->width) > std::uint64_t{said.width} + MAX_CODED_MARGIN ||
        static_cast<std::uint64_t>(layout->height) > std::uint64_t{said.height} + MAX_CODED_MARGIN)
        return 0;
    const de265_image_allocation* usual = de265_get_default_image_allocation_functions();
    const de265_chroma chroma = de265_get_chroma_format(image);
    const int channels = chroma == de265_chroma_mono ? 1 : 3;
    // A plane of any other depth goes to libde265's own allocator; decode_hevc rejects such a
    // picture later.
    for (int c = 0; c < channels; ++c)
        if (de265_get_bits_per_pixel(image, c) != 8)
            return usual->get_buffer(context, layout, image, userdata);
    // Rows are aligned to at least 64 bytes, or to the decoder's alignment when that is larger.
    const auto align =
        std::max<std::size_t>(64, static_cast<std::size_t>(std::max(layout->alignment, 1)));
    const auto width = static_cast<std::size_t>(std::max(layout->width, 0));
    const auto height = static_cast<std::size_t>(std::max(layout->height, 0));
    const std::size_t shift_x = chroma == de265_chroma_444 ? 0 : 1;
    const std::size_t shift_y = chroma == de265_chroma_420 ? 1 : 0;
    // For a 1000 x 750 4:2:0 picture with 64-byte alignment, luma rows take 1024 bytes and chroma
    // rows (500 samples) take 512. That gives y_bytes of 768000 and c_bytes of 512 x 375 = 192000.
    const std::size_t y_stride = (width + align - 1) / align * align;
    const std::size_t c_stride = (((width + shift_x) >> shift_x) + align - 1) / align * align;
    const std::size_t y_bytes = y_stride * height;
    const std::size_t c_bytes = channels == 3 ? c_stride * ((height + shift_y) >> shift_y) : 0;
    // A picture smaller than one huge page keeps the usual allocation.
    if (y_bytes + 2 * c_bytes < posix::HUGE_PAGE)
        return usual->get_buffer(context, layout, image, userdata);
    // The buffer gives up ownership here; the block then lives with the decoder's picture until
    // release_planes frees it.
    std::uint8_t* block = posix::allocate_in_huge_pages(y_bytes + 2 * c_bytes).release();
    if (!block) return 0;
    // The block marks the picture as ours when it is released.
    de265_set_image_plane(image, 0, block, static_cast<int>(y_stride), block);
    // Cb and Cr follow the luma in the same block, c_bytes each, with one stride; only plane 0
    // carries the block as user data.
    if (channels == 3) {
        de265_set_image_plane(image, 1, block + y_bytes, static_cast<int>(c_stride), nullptr);
        de265_set_image_plane(image, 2, block + y_bytes + c_bytes, static_cast<int>(c_stride),
                              nullptr);
    }
    return 1;
}

// A non-null user data on plane 0 is taken as a block from get_planes and freed whole. Any other
// picture goes back to libde265's own release.
void release_planes(de265_decoder_context* context, de265_image* image, void* userdata) {
    if (void* block = de265_get_image_plane_user_data(image, 0))
        posix::FreeBuffer{}(static_cast<std::uint8_t*>(block));
    else
        de265_get_default_image_allocation_functions()->release_buffer(context, image, userdata);
}

// The parameter sets from hvcC go in before any slice data. A length running past the end, or a
// unit the decoder rejects, returns false.
bool push_units(de265_decoder_context* context, const HevcItem& picture) {
    for (const Bytes header : picture.headers)
        if (de265_push_NAL(context, header.data(), static_cast<int>(header.size()), 0, nullptr) !=
            DE265_OK)
            return false;
    const Bytes data = picture.data;
    for (std::size_t at = 0; at < data.size();) {
        // Compared against the bytes left by subtraction, so neither the length field nor the unit
        // can reach past the end.
        if (picture.length_size > data.size() - at) return false;
        std::size_t size = 0;
        // Big-endian: with length_size 2, bytes 01 2C give a 300-byte unit.
        for (std::uint32_t i = 0; i < picture.length_size; ++i) size = size << 8 | data[at + i];
        at += picture.length_size;
        if (size > data.size() - at) return false;
        if (de265_push_NAL(context, data.data() + at, static_cast<int>(size), 0, nullptr) !=
            DE265_OK)
            return false;
        at += size;
    }
    // Flushing marks the end of the stream, so the decoder outputs the last picture instead of
    // waiting for more data.
    return de265_flush_data(context) == DE265_OK;
}

}  // namespace

std::int32_t decode_hevc(const HevcItem& picture, std::uint32_t threads, HevcFrame* frame) {
    de265_decoder_context* context = de265_new_decoder();
    if (!context) return IMAGING_OUT_OF_MEMORY;
    // Ownership passes to the frame at once, so every early return frees the decoder. A successful
    // frame keeps the decoder, and the planes its picture points into, alive.
    frame->decoder.reset(context, [](void* owned) {
        de265_free_decoder(static_cast<de265_decoder_context*>(owned));
    });
    // One static table serves every decoder; per-call state travels only as the HevcItem pointer.
    static de265_image_allocation huge_planes{get_planes, release_planes};
    de265_set_image_allocation_functions(context, &huge_planes, const_cast<HevcItem*>(&picture));
    // Workers decode the rows while this thread waits; without them it decodes alone.
    if (threads > 1 &&
        de265_start_worker_threads(context, static_cast<int>(std::min(threads, 32u))) != DE265_OK)
        return IMAGING_OUT_OF_MEMORY;
    if (!push_units(context, picture)) return IMAGING_BAD_DATA;
    // Runs until a picture is waiting, the decoder reports no more work, or an error occurs. more
    // is cleared before each call.
    for (int more = 1; more && !de265_peek_next_picture(context);) {
        more = 0;
        if (!de265_isOK(de265_decode(context, &more))) break;
    }
    const de265_image* image = de265_get_next_picture(context);
    // The allocator allows a margin, but the picture handed on must match the ispe size exactly.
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
        // Cb and Cr must share one stride, because YcbcrPlanes holds a single c_stride.
        if (stride != cr_stride) return IMAGING_BAD_DATA;
        planes.c_stride = stride;
        planes.shift_x = chroma == de265_chroma_444 ? 0 : 1;
        planes.shift_y = chroma == de265_chroma_420 ? 1 : 0;
        // Chroma sizes round up: a 1001-wide 4:2:0 picture needs 501 chroma columns in each chroma
        // plane.
        const auto c_width = static_cast<int>((planes.width + planes.shift_x) >> planes.shift_x);
        const auto c_height = static_cast<int>((planes.height + planes.shift_y) >> planes.shift_y);
        for (int c = 1; c < 3; ++c)
            if (de265_get_image_width(image, c) < c_width ||
                de265_get_image_height(image, c) < c_height)
                return IMAGING_BAD_DATA;
    }
    // A grey picture needs only its luma plane.
    if (!planes.y || (channels == 3 && (!planes.cb || !planes.cr))) return IMAGING_BAD_DATA;
    frame->matrix_coefficients =
        static_cast<std::uint16_t>(de265_get_image_matrix_coefficients(image));
    frame->full_range = de265_get_image_full_range_flag(image) != 0;
    return 0;
}

}  // namespace platform::codecs
