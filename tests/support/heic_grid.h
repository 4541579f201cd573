#pragma once
// A HEIC whose primary picture is a grid that shows one coded tile over and over: a small file
// that libheif takes as long to decode as a large photograph.

#include <cstdint>
#include <string>

// `columns` x `rows` copies of the picture of `tile_heic`, a one-picture HEIC as heic_file writes
// it; empty when it is not one.
std::string heic_grid_of_one_tile(const std::string& tile_heic, std::uint32_t columns,
                                  std::uint32_t rows);
