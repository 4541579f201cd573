#pragma once
// A multi-scan JPEG keeps every coefficient of the picture until its last scan: tens of
// megabytes that libjpeg would take in 4 KiB pages, each a fault on first touch (a 14.7 MP
// photograph: 11,000 faults, hundreds of milliseconds on a virtual machine). Its coefficient
// arrays are served here from 2 MiB pages instead; everything else stays with libjpeg.

#include <cstdio>
#include <memory>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace platform::codecs {

struct CoefficientArray;

struct CoefficientMemory {
    jpeg_memory_mgr library{};  // libjpeg's own methods, for every other allocation
    std::vector<std::unique_ptr<CoefficientArray>> arrays;

    CoefficientMemory();
    ~CoefficientMemory();
    CoefficientMemory(const CoefficientMemory&) = delete;
    CoefficientMemory& operator=(const CoefficientMemory&) = delete;
};

// Routes the coefficient arrays of `cinfo` (created, not yet started) to `memory`, which must
// outlive it. Takes the decompressor's client_data.
void keep_coefficients_in_huge_pages(jpeg_decompress_struct& cinfo, CoefficientMemory& memory);

}  // namespace platform::codecs
