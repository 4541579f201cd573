#pragma once

#include <string>

// The photo named by TAVREL_BENCH_JPEG (e.g. photo24/01.jpg from make-bench-images); without it
// a 6000 x 4000 noisy test photo written once to the temporary folder.
const std::string& bench_photo();

// A 4000 x 3000 phone-style photo (quality 92, 4:2:0) written once to the temporary folder, with
// a restart marker every MCU row as phones write them, or none.
const std::string& phone_photo(bool restart_markers);
