#include "support/colour_fixtures.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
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
        case TestSpace::grey_linear: {
            cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
            cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
            cmsFreeToneCurve(linear);
            return grey;
        }
    }
    return nullptr;
}

std::string big_endian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The CRC of PNG chunks (ISO 3309), bit by bit: fixtures are small.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// A zlib stream of stored (uncompressed) deflate blocks: valid for every inflater, and needs no
// compressor on either system.
std::string zlib_stored(std::string_view data) {
    std::string out("\x78\x01", 2);
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out += data.substr(at, length);
        at += length;
    } while (at < data.size());
    std::uint32_t a = 1, b = 0;
    for (const char byte : data) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return out + big_endian(b << 16 | a);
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
    const cmsUInt32Number in_format =
        cmsGetColorSpace(in) == cmsSigGrayData ? TYPE_GRAY_8 : TYPE_BGRA_8;
    cmsHTRANSFORM transform =
        cmsCreateTransform(in, in_format, out, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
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

std::string exif_colour_space_block(std::uint16_t colour_space) {
    // Little-endian TIFF: IFD0 at 8 with the Exif IFD pointer (0x8769), the Exif IFD at 26 with
    // ColorSpace (0xA001, SHORT).
    return std::string("II*\0\x08\0\0\0"
                       "\x01\0" "\x69\x87\x04\0\x01\0\0\0\x1A\0\0\0" "\0\0\0\0"
                       "\x01\0" "\x01\xA0\x03\0\x01\0\0\0",
                       36) +
           static_cast<char>(colour_space & 0xFF) + static_cast<char>(colour_space >> 8) +
           std::string("\0\0" "\0\0\0\0", 6);
}

std::string with_png_chunk(std::string_view png, std::string_view type, std::string_view data) {
    std::string chunk = big_endian(static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    chunk += body;
    chunk += big_endian(crc32(body));
    constexpr std::size_t after_ihdr = 8 + 8 + 13 + 4;
    std::string out(png.substr(0, after_ihdr));
    out += chunk;
    out += png.substr(after_ihdr);
    return out;
}

std::string gama_chunk_data(double exponent) {
    return big_endian(static_cast<std::uint32_t>(std::lround(100000 / exponent)));
}

std::string chrm_chunk_data(TestSpace space) {
    const cmsCIExyYTRIPLE& primaries =
        space == TestSpace::display_p3                                    ? P3
        : space == TestSpace::adobe_rgb || space == TestSpace::wide_gamma ? ADOBE
                                                                          : BT709;
    std::string data;
    for (const double value : {0.3127, 0.3290, primaries.Red.x, primaries.Red.y, primaries.Green.x,
                               primaries.Green.y, primaries.Blue.x, primaries.Blue.y})
        data += big_endian(static_cast<std::uint32_t>(std::lround(value * 100000)));
    return data;
}

std::string iccp_chunk_data(std::string_view icc) {
    return std::string("test\0\0", 6) + zlib_stored(icc);
}

std::vector<PngColourCase> png_colour_cases(const std::string& png) {
    // Each chunk goes in right after IHDR: the last one written comes first.
    const auto with = [&png](std::initializer_list<std::pair<const char*, std::string>> chunks) {
        std::string file = png;
        for (const auto& [type, data] : chunks) file = with_png_chunk(file, type, data);
        return file;
    };
    const std::string gamma18 = gama_chunk_data(1.8), adobe = chrm_chunk_data(TestSpace::adobe_rgb);
    std::string no_white_y = chrm_chunk_data(TestSpace::adobe_rgb);
    no_white_y.replace(4, 4, 4, '\0');
    return {
        {"gAMA 1/1.8", with({{"gAMA", gamma18}}), TestSpace::gamma18},
        {"gAMA 1/1.8 + cHRM Adobe RGB", with({{"cHRM", adobe}, {"gAMA", gamma18}}),
         TestSpace::wide_gamma},
        {"sRGB", with({{"sRGB", std::string(1, '\0')}}), TestSpace::srgb},
        {"sRGB over gAMA + cHRM",
         with({{"cHRM", adobe}, {"gAMA", gamma18}, {"sRGB", std::string(1, '\0')}}),
         TestSpace::srgb},
        {"iCCP over gAMA + cHRM",
         with({{"cHRM", adobe},
               {"gAMA", gamma18},
               {"iCCP", iccp_chunk_data(icc_profile(TestSpace::display_p3))}}),
         TestSpace::display_p3},
        {"gAMA 0", with({{"gAMA", std::string(4, '\0')}}), TestSpace::srgb},
        {"cHRM with no white y beside gAMA 1/1.8", with({{"cHRM", no_white_y}, {"gAMA", gamma18}}),
         TestSpace::gamma18},
    };
}
