#pragma once
// Colour profiles made with Little CMS for the tests, the values it computes for a colour, and
// ways to put a profile into an image file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/image_fixtures.h"

enum class TestSpace {
    srgb,
    display_p3,
    adobe_rgb,
    gamma18,    // sRGB primaries, light = value ^ 1.8
    wide_gamma, // a made-up display: Adobe RGB primaries, light = value ^ 1.8
    grey_linear, // a grey profile, light = value: no matrix, so Little CMS's general path
};

std::string icc_profile(TestSpace space);

// What Little CMS makes of `colour` in `from` when shown in `to` (perceptual intent); a grey
// space reads the blue value.
Bgra lcms_convert(TestSpace from, TestSpace to, Bgra colour);

// APP2 ICC_PROFILE segments after the SOI, `part_bytes` of profile each, in `order` of part
// numbers (1-based; empty: in sequence).
std::string with_jpeg_icc(std::string_view jpeg, std::string_view icc, std::size_t part_bytes,
                          std::string_view order = {});
// An EXIF block (for JpegOptions::exif) whose Exif IFD holds only ColorSpace.
std::string exif_colour_space_block(std::uint16_t colour_space);
// A chunk inserted right after IHDR.
std::string with_png_chunk(std::string_view png, std::string_view type, std::string_view data);
// The data of a gAMA chunk for light = value ^ `exponent`, and of a cHRM chunk with D65 and the
// primaries of an RGB `space`.
std::string gama_chunk_data(double exponent);
std::string chrm_chunk_data(TestSpace space);
// The data of an iCCP chunk: name, method 0 and the profile as a zlib stream.
std::string iccp_chunk_data(std::string_view icc);
// PNG files (`png` with chunks added) whose iCCP, sRGB, gAMA and cHRM chunks say what their pixels
// are, and the space the viewer must read them in: srgb leaves them as they are.
struct PngColourCase {
    const char* name;
    std::string file;
    TestSpace space;
};
std::vector<PngColourCase> png_colour_cases(const std::string& png);
// With libwebpmux and libheif: Linux only.
std::string with_webp_icc(std::string_view webp, std::string_view icc);
// An AVIF with an ICC colr box, or with nclx code points when `icc` is empty; empty when no
// encoder is installed.
std::string avif_with_colour(const TestImage& image, std::string_view icc,
                             std::uint16_t primaries = 0, std::uint16_t transfer = 0);
