#pragma once
// A HEIC whose primary picture is a grid that shows one coded tile over and over: a small file
// that libheif takes as long to decode as a large photograph.

#include <cstdint>
#include <string>

#include "support/image_fixtures.h"

// `columns` x `rows` copies of `tile` (coded once by libheif); empty when no encoder is installed.
std::string heic_grid_of_one_tile(const TestImage& tile, std::uint32_t columns, std::uint32_t rows);
