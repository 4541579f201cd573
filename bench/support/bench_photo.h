#pragma once

#include <string>

// The photo named by TAVREL_BENCH_JPEG (e.g. photo24/01.jpg from make-bench-images); without it
// a 6000 x 4000 noisy test photo written once to the temporary folder.
const std::string& bench_photo();
