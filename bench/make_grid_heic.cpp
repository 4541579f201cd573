// Writes a photo as phones store it: a HEIC grid of 512 x 512 HEVC tiles in 4:2:0, for timing
// the viewer on real pictures. Usage: make-grid-heic IN.ppm OUT.heic (binary PPM, 8 bits).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/heic_grid.h"

namespace {

// The next number of a PPM header at `at`, after blanks and # comments; -1 when there is none.
long header_number(const std::string& bytes, std::size_t* at) {
    while (*at < bytes.size()) {
        const char c = bytes[*at];
        if (c == '#') {
            while (*at < bytes.size() && bytes[*at] != '\n') ++*at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++*at;
        } else {
            break;
        }
    }
    long value = -1;
    while (*at < bytes.size() && bytes[*at] >= '0' && bytes[*at] <= '9' && value < 100000)
        value = (value < 0 ? 0 : value * 10) + (bytes[(*at)++] - '0');
    return value;
}

// A binary 8-bit PPM as opaque BGRA; false when `bytes` is not one.
bool read_ppm(const std::string& bytes, TestImage* image) {
    if (bytes.compare(0, 2, "P6") != 0) return false;
    std::size_t at = 2;
    const long width = header_number(bytes, &at);
    const long height = header_number(bytes, &at);
    const long most = header_number(bytes, &at);
    ++at;  // the one blank before the samples
    if (width <= 0 || height <= 0 || most != 255 || width > 65535 || height > 65535 ||
        bytes.size() < at + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return false;
    image->width = static_cast<std::uint32_t>(width);
    image->height = static_cast<std::uint32_t>(height);
    image->bgra.resize(std::size_t{image->width} * image->height * 4);
    const char* rgb = bytes.data() + at;
    for (std::size_t i = 0; i < std::size_t{image->width} * image->height; ++i, rgb += 3) {
        std::uint8_t* p = &image->bgra[i * 4];
        p[0] = static_cast<std::uint8_t>(rgb[2]);
        p[1] = static_cast<std::uint8_t>(rgb[1]);
        p[2] = static_cast<std::uint8_t>(rgb[0]);
        p[3] = 255;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-grid-heic IN.ppm OUT.heic\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string ppm{std::istreambuf_iterator<char>(in), {}};
    TestImage image;
    if (!in || !read_ppm(ppm, &image)) {
        std::fprintf(stderr, "make-grid-heic: %s is no binary 8-bit PPM\n", argv[1]);
        return 1;
    }
    const std::string heic = heic_grid_file(image, {.tile_width = 512, .tile_height = 512});
    if (heic.empty()) {
        std::fprintf(stderr, "make-grid-heic: no HEVC encoder installed\n");
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << heic;
    if (!out.flush()) {
        std::fprintf(stderr, "make-grid-heic: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
