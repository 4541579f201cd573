// The test photos the decoding benchmarks share: 24 megapixels, and a 12-megapixel phone-style
// one with and without restart markers.

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include "bench_photo.h"

#include <cstdlib>
#include <vector>

namespace {

std::string write_test_photo(const std::string& path, unsigned width, unsigned height,
                             int quality, int restart_rows) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.restart_in_rows = restart_rows;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t{width} * 3);
    unsigned seed = 1;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            seed = seed * 1103515245 + 12345;
            const unsigned noise = seed >> 27;
            row[x * 3] = static_cast<JSAMPLE>((x / 24 + noise) & 0xFF);
            row[x * 3 + 1] = static_cast<JSAMPLE>((y / 16 + noise) & 0xFF);
            row[x * 3 + 2] = static_cast<JSAMPLE>(((x + y) / 40) & 0xFF);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
    return path;
}

}  // namespace

const std::string& bench_photo() {
    static const std::string path = [] {
        const char* given = std::getenv("TAVREL_BENCH_JPEG");
        return given && *given ? std::string(given) : write_test_photo("/tmp/tavrel_bench_photo.jpg", 6000, 4000, 90, 0);
    }();
    return path;
}

const std::string& phone_photo(bool restart_markers) {
    static const std::string with =
        write_test_photo("/tmp/tavrel_bench_phone_restarts.jpg", 4000, 3000, 92, 1);
    static const std::string without =
        write_test_photo("/tmp/tavrel_bench_phone.jpg", 4000, 3000, 92, 0);
    return restart_markers ? with : without;
}
