#pragma once
// EXIF blocks of a photo's fields and the smallest files that carry one, built by hand: the
// metadata reader walks segments and chunks without decoding, so no pixels are needed.

#include <cstdint>
#include <string>
#include <string_view>

// Fields left empty or zero are not written.
struct PhotoExif {
    std::string make;
    std::string model;
    std::string date_time;   // IFD0 DateTime
    std::string date_taken;  // Exif DateTimeOriginal
    std::string lens;
    std::uint32_t exposure[2] = {0, 0};  // numerator, denominator
    std::uint32_t f_number[2] = {0, 0};
    std::uint32_t focal_length[2] = {0, 0};
    std::uint16_t iso = 0;
    std::uint16_t colour_space = 0;
    std::string icc;  // IFD0 tag 34675, as a TIFF carries its profile
};

// A little-endian TIFF block: IFD0, then the Exif IFD when it has fields.
std::string photo_exif_block(const PhotoExif& exif);

// An ICC profile holding only a 'desc' tag: v2 ASCII, or v4 'mluc' (UTF-16BE) when `v4`.
std::string icc_with_description(std::string_view description, bool v4);

// SOI, an APP1 "Exif" segment with `exif`, APP2 ICC_PROFILE segments with `icc` when given, SOS.
std::string jpeg_with_metadata(std::string_view exif, std::string_view icc = {});
// Signature, IHDR, eXIf with `exif`, iCCP named `profile_name` when given, IEND.
std::string png_with_metadata(std::string_view exif, std::string_view profile_name = {});
// RIFF WEBP with an EXIF chunk (prefixed "Exif\0\0" when `exif_prefix`).
std::string webp_with_metadata(std::string_view exif, bool exif_prefix = false);
