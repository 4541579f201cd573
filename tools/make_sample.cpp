// Writes the bundled sample picture: a 1600 x 1000 landscape (sky, sun, hills, lake) made by
// code, as a JPEG. Usage: make_sample OUT.jpg

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// pixel() divides by these, so the scene keeps its shape at any size.
constexpr int WIDTH = 1600;
constexpr int HEIGHT = 1000;

struct Rgb {
    double r, g, b;
};

// t is clamped, so callers may pass values outside 0..1 and get a or b.
Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A horizon line at height base, waving by two sines of amplitudes a1 and a2.
double ridge(double x, double base, double a1, double f1, double a2, double f2) {
    return base + a1 * std::sin(x * f1) + a2 * std::sin(x * f2 + 1.3);
}

// Layers overwrite in order: sky, sun glow, far ridge, near ridge, then the lake below the
// horizon.
Rgb pixel(int x, int y) {
    const double u = static_cast<double>(x) / WIDTH, v = static_cast<double>(y) / HEIGHT;
    const double horizon = 0.62;
    Rgb colour = mix({0.16, 0.32, 0.62}, {0.98, 0.72, 0.46}, v / horizon);  // sky
    // The vertical offset is scaled by HEIGHT / WIDTH so distance uses one unit across and down,
    // keeping the glow round.
    const double sun = std::hypot(u - 0.68, (v - 0.42) * HEIGHT / WIDTH);
    // At sun <= 0.025 the blend is at least 1 (solid sun); it falls to 0 at sun = 0.0875, beyond
    // which clamping leaves the sky.
    colour = mix(colour, {1.0, 0.93, 0.75}, 0.035 / std::max(sun, 0.02) - 0.4);
    const double far = ridge(u * 9, 0.50, 0.035, 1.7, 0.015, 5.1);
    if (v > far) colour = mix({0.38, 0.40, 0.55}, {0.30, 0.36, 0.45}, (v - far) * 8);
    const double near = ridge(u * 7, 0.57, 0.04, 1.1, 0.012, 7.3);
    if (v > near) colour = mix({0.18, 0.34, 0.22}, {0.10, 0.22, 0.14}, (v - near) * 6);
    if (v > horizon) {  // the lake mirrors the sky, darker with depth
        // Sky reflected about the horizon: the factor is 1 at v = horizon, matching the sky just
        // above, and about 0.69 at v = 0.81.
        const Rgb sky = mix({0.16, 0.32, 0.62}, {0.98, 0.72, 0.46}, (2 * horizon - v) / horizon);
        const double ripple = 0.03 * std::sin(v * 900 + std::sin(u * 40));
        colour = mix(sky, {0.05, 0.12, 0.22}, (v - horizon) * 2.2 + ripple);
    }
    return colour;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT.jpg\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // jpeg_std_error's handler ends the process on a fatal libjpeg error, so the calls below
    // report no failure here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = WIDTH;
    cinfo.image_height = HEIGHT;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must follow the lines above.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(WIDTH * 3);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const Rgb c = pixel(x, y);
            row[x * 3] = static_cast<JSAMPLE>(std::lround(std::clamp(c.r, 0.0, 1.0) * 255));
            row[x * 3 + 1] = static_cast<JSAMPLE>(std::lround(std::clamp(c.g, 0.0, 1.0) * 255));
            row[x * 3 + 2] = static_cast<JSAMPLE>(std::lround(std::clamp(c.b, 0.0, 1.0) * 255));
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0 ? 0 : 1;
}
