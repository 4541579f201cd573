// Files with a profile or metadata that only the format's own library writes well: WebP through
// libwebpmux, AVIF through libheif's encoder.

#include <libheif/heif.h>
#include <webp/mux.h>

#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"

std::string with_webp_chunk(std::string_view webp, const char* fourcc, std::string_view data) {
    const WebPData input{reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()};
    WebPMux* mux = WebPMuxCreate(&input, 1);
    const WebPData chunk{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
    WebPMuxSetChunk(mux, fourcc, &chunk, 1);
    WebPData output{};
    WebPMuxAssemble(mux, &output);
    std::string bytes(reinterpret_cast<const char*>(output.bytes), output.size);
    WebPDataClear(&output);
    WebPMuxDelete(mux);
    return bytes;
}

std::string with_webp_icc(std::string_view webp, std::string_view icc) {
    return with_webp_chunk(webp, "ICCP", icc);
}

std::string avif_with_colour(const TestImage& image, std::string_view icc,
                             std::uint16_t primaries, std::uint16_t transfer) {
    if (!heif_have_encoder_for_format(heif_compression_AV1)) return {};
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder);
    heif_encoder_set_lossless(encoder, 1);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    heif_image* picture = nullptr;
    heif_image_create(static_cast<int>(image.width), static_cast<int>(image.height),
                      heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, static_cast<int>(image.width),
                         static_cast<int>(image.height), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                plane[std::size_t{y} * static_cast<std::size_t>(stride) + x * 3 + c] =
                    image.at(x, y)[2 - c];
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    // Full-range RGB coefficients keep the pixels exact through the lossless encoder.
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    if (icc.empty()) {
        heif_nclx_color_profile_set_color_primaries(nclx, primaries);
        heif_nclx_color_profile_set_transfer_characteristics(nclx, transfer);
        heif_image_set_nclx_color_profile(picture, nclx);
    } else {
        heif_image_set_raw_color_profile(picture, "prof", icc.data(), icc.size());
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    heif_context_encode_image(context, picture, encoder, options, nullptr);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    std::string out = heif_context_bytes(context);
    heif_context_free(context);
    return out;
}
