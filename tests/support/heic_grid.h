#pragma once
// HEIC files written by hand around tiles that x265 codes through libheif: a grid of tiles (the
// layout phones write) or one coded picture, with rotation, mirroring and a clean aperture as
// properties. Empty when no HEVC encoder is installed.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging.h"
#include "support/image_fixtures.h"

// One irot (anticlockwise quarter turns) or imir (0: about a vertical axis, 1: a horizontal one).
struct HeicTurn {
    bool mirror = false;
    std::uint32_t value = 0;
};

struct HeicLayout {
    bool grid = true;  // else one coded picture of the image's size
    std::uint32_t tile_width = 64;
    std::uint32_t tile_height = 64;
    const char* chroma = "420";     // x265's: 420, 422 or 444
    std::vector<HeicTurn> turns{};  // in this order, after the crop
    bool clap = false;              // crops 3 columns on the left and 2 rows at the top
};

// What the grid's boxes are about to say, for a test to spoil.
struct HeicGridBoxes {
    std::uint32_t rows = 0;  // the ImageGrid data
    std::uint32_t columns = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> tile_ids;  // the dimg reference, item ids
    std::uint32_t tile_width = 0;         // the tiles' ispe
    std::uint32_t tile_height = 0;
};

// The image stored as it is (the turns and the crop change how it shows). The last column and
// row of tiles reach past it, filled with its edge.
std::string heic_grid_file(const TestImage& image, const HeicLayout& layout,
                           void (*spoil)(HeicGridBoxes&) = nullptr);

// libheif's own decode of a HEIF file's primary picture (turned and cropped as the file says) to
// RGBA, as BGRA with each factor x factor block averaged, the last blocks taking what is left;
// empty when libheif fails.
std::vector<std::uint8_t> libheif_reduced(const std::string& bytes, std::uint32_t factor,
                                          platform::ImageSize* size);
