#include "support/colour_fixtures.h"

#include <lcms2.h>
#include <libheif/heif.h>
#include <webp/mux.h>
#include <zlib.h>

#include <vector>

namespace {

cmsHPROFILE rgb_profile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

constexpr cmsCIExyYTRIPLE P3{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
constexpr cmsCIExyYTRIPLE ADOBE{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE BT709{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};

cmsHPROFILE open(TestSpace space) {
    const cmsFloat64Number srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    switch (space) {
        case TestSpace::srgb:
            return cmsCreate_sRGBProfile();
        case TestSpace::display_p3:
            return rgb_profile(P3, cmsBuildParametricToneCurve(nullptr, 4, srgb_curve));
        case TestSpace::adobe_rgb:
            return rgb_profile(ADOBE, cmsBuildGamma(nullptr, 563.0 / 256.0));
        case TestSpace::gamma18:
            return rgb_profile(BT709, cmsBuildGamma(nullptr, 1.8));
        case TestSpace::wide_gamma:
            return rgb_profile(ADOBE, cmsBuildGamma(nullptr, 1.8));
    }
    return nullptr;
}

std::string big_endian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

}  // namespace

std::string icc_profile(TestSpace space) {
    cmsHPROFILE profile = open(space);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

Bgra lcms_convert(TestSpace from, TestSpace to, Bgra colour) {
    cmsHPROFILE in = open(from), out = open(to);
    cmsHTRANSFORM transform =
        cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    std::uint8_t pixel[4] = {colour.b, colour.g, colour.r, colour.a};
    cmsDoTransform(transform, pixel, pixel, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return {pixel[0], pixel[1], pixel[2], colour.a};
}

std::string with_jpeg_icc(std::string_view jpeg, std::string_view icc, std::size_t part_bytes,
                          std::string_view order) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at < icc.size(); at += part_bytes)
        parts.push_back(icc.substr(at, part_bytes));
    std::string numbers(order);
    if (numbers.empty())
        for (std::size_t i = 0; i < parts.size(); ++i) numbers += static_cast<char>(i + 1);
    std::string segments;
    for (const char number : numbers) {
        const std::string_view part = parts[static_cast<std::size_t>(number) - 1];
        const std::size_t length = 2 + 14 + part.size();
        segments += "\xFF\xE2";
        segments += static_cast<char>(length >> 8);
        segments += static_cast<char>(length & 0xFF);
        segments += std::string_view("ICC_PROFILE\0", 12);
        segments += number;
        segments += static_cast<char>(parts.size());
        segments += part;
    }
    std::string out(jpeg.substr(0, 2));
    out += segments;
    out += jpeg.substr(2);
    return out;
}

std::string with_png_chunk(std::string_view png, std::string_view type, std::string_view data) {
    std::string chunk = big_endian(static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    chunk += body;
    chunk += big_endian(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    constexpr std::size_t after_ihdr = 8 + 8 + 13 + 4;
    std::string out(png.substr(0, after_ihdr));
    out += chunk;
    out += png.substr(after_ihdr);
    return out;
}

std::string iccp_chunk_data(std::string_view icc) {
    uLongf size = compressBound(static_cast<uLong>(icc.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
              reinterpret_cast<const Bytef*>(icc.data()), static_cast<uLong>(icc.size()), 9);
    compressed.resize(size);
    return std::string("test\0\0", 6) + compressed;
}

std::string with_webp_icc(std::string_view webp, std::string_view icc) {
    const WebPData input{reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()};
    WebPMux* mux = WebPMuxCreate(&input, 1);
    const WebPData profile{reinterpret_cast<const std::uint8_t*>(icc.data()), icc.size()};
    WebPMuxSetChunk(mux, "ICCP", &profile, 1);
    WebPData output{};
    WebPMuxAssemble(mux, &output);
    std::string bytes(reinterpret_cast<const char*>(output.bytes), output.size);
    WebPDataClear(&output);
    WebPMuxDelete(mux);
    return bytes;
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
    std::string out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context, &writer, &out);
    heif_context_free(context);
    return out;
}
