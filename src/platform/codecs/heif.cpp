// HEIC, HEIF and AVIF through libheif. libheif turns the picture by the file's own rotation and
// mirroring, so the orientation reported is always 1.

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/codecs/codec.h"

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

std::int32_t open(Bytes file, Picture picture, Opened* opened) {
    opened->context.reset(heif_context_alloc());
    if (!opened->context) return IMAGING_OUT_OF_MEMORY;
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

// ITU-T H.273 transfer characteristics as curves; PQ, HLG and the rest are left alone.
std::optional<ColourProfile> curve_of(std::uint16_t transfer) {
    ColourProfile colour;
    colour.kind = ColourProfile::Kind::numbers;
    switch (transfer) {
        case 1:
        case 6:
        case 14:
        case 15:
            colour.curve = ToneCurve::bt709;
            return colour;
        case 13:
            colour.curve = ToneCurve::srgb;
            return colour;
        case 4:
            colour.exponent = 2.2;
            break;
        case 5:
            colour.exponent = 2.8;
            break;
        case 8:
            colour.exponent = 1.0;
            break;
        default:
            return std::nullopt;
    }
    colour.curve = ToneCurve::power;
    return colour;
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
            heif_color_profile_nclx* nclx = nullptr;
            if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
                return colour;
            const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> owned(nclx);
            if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 &&
                nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1) {
                colour.kind = ColourProfile::Kind::srgb;
                return colour;
            }
            if (nclx->color_primaries == heif_color_primaries_unspecified) return colour;
            std::optional<ColourProfile> numbers = curve_of(nclx->transfer_characteristics);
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

bool sniff(Bytes head) {
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const std::string_view brand(reinterpret_cast<const char*>(head.data() + 8), 4);
    for (const std::string_view known :
         {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"})
        if (brand == known) return true;
    return false;
}

std::int32_t read_info(Bytes file, Picture picture, ImageInfo* info) {
    Opened opened;
    if (const std::int32_t hr = open(file, picture, &opened)) return hr;
    const int width = heif_image_handle_get_width(opened.handle.get());
    const int height = heif_image_handle_get_height(opened.handle.get());
    if (width <= 0 || height <= 0) return IMAGING_BAD_DATA;
    info->size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    info->orientation = {TAG_TYPE_SHORT, 1};
    info->has_thumbnail_picture =
        picture == Picture::main &&
        heif_image_handle_get_number_of_thumbnails(opened.handle.get()) > 0;
    info->colour = read_colour(opened.handle.get());
    return 0;
}

// libheif decodes the whole picture; its rows are converted one at a time on the way out.
std::int32_t decode(Bytes file, Picture picture, const ImageInfo&, ImageSize size, RowSink sink,
                    std::uint64_t whole_frame_limit) {
    if (!whole_frame_allowed(size, whole_frame_limit)) return IMAGING_FILE_TOO_LARGE;
    Opened opened;
    if (const std::int32_t hr = open(file, picture, &opened)) return hr;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
        heif_decoding_options_alloc());
    heif_image* decoded = nullptr;
    if (const std::int32_t hr =
            status_of(heif_decode_image(opened.handle.get(), &decoded, heif_colorspace_RGB,
                                        heif_chroma_interleaved_RGBA, options.get())))
        return hr;
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane ||
        heif_image_get_width(image.get(), heif_channel_interleaved) !=
            static_cast<int>(size.width) ||
        heif_image_get_height(image.get(), heif_channel_interleaved) !=
            static_cast<int>(size.height) ||
        stride < static_cast<int>(size.width * 4))
        return IMAGING_BAD_DATA;
    std::vector<std::uint8_t> row(std::size_t{size.width} * 4);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::memcpy(row.data(), plane + std::size_t{y} * static_cast<std::size_t>(stride),
                    row.size());
        swap_red_blue(row);
        premultiply_bgra(row);
        if (const std::int32_t hr = give_rows(sink, row.data(), 1)) return hr;
    }
    return 0;
}

bool extension_installed(std::string_view extension) {
    if (extension == ".avif") return heif_have_decoder_for_format(heif_compression_AV1) != 0;
    return heif_have_decoder_for_format(heif_compression_HEVC) != 0;
}

constexpr const char* EXTENSIONS[] = {".heic", ".heif", ".hif", ".avif"};

}  // namespace

const Codec HEIF_CODEC{
    ContainerKind::heif, EXTENSIONS, extension_installed, sniff, read_info, nullptr, decode};

}  // namespace platform::codecs
