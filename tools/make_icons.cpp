// Writes the application icon for a desktop install: the drawn sizes as PNG and a scalable SVG,
// both from the viewer's own icon design. Usage: make_icons OUT_DIR
// Writes OUT_DIR/hicolor/<n>x<n>/apps/tavrel.png and OUT_DIR/hicolor/scalable/apps/tavrel.svg.

#include <fmt/format.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/icon.h"

namespace {

// Lets std::unique_ptr close the file on every return path, so an early failure leaves no stream
// open.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// libpng reports failures by longjmp, so nothing here may be changed after setjmp.
bool encode_png(png_structp png, png_infop info, FILE* file, int size, png_bytepp rows) {
    // setjmp returns nonzero when a libpng call below fails and jumps back; the caller still
    // destroys the structs either way.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Square, 8 bits per channel and four channels, matching the RGBA bytes that write_png lays
    // out.
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Converts the icon's packed ARGB pixels to RGBA bytes, points one row pointer at each stride of
// size * 4 bytes, then encodes; false when the file cannot be opened, libpng cannot be set up or a
// write fails.
bool write_png(const std::filesystem::path& path, const platform::IconImage& icon) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // info is made only when png exists, so one null check covers both failures.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // 0xAARRGGBB becomes R, G, B, A bytes: 0x80FF4020 gives FF 40 20 80.
    std::vector<std::uint8_t> rgba(icon.argb.size() * 4);
    for (std::size_t i = 0; i < icon.argb.size(); ++i) {
        std::uint32_t p = icon.argb[i];
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(p >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(icon.size));
    for (int y = 0; y < icon.size; ++y)
        rows[static_cast<std::size_t>(y)] =
            rgba.data() + static_cast<std::size_t>(y) * icon.size * 4;
    // The structs are destroyed on success and failure alike; the flush makes buffered write
    // errors show before the file is closed.
    bool ok = encode_png(png, info, file.get(), icon.size, rows.data());
    png_destroy_write_struct(&png, &info);
    return ok && std::fflush(file.get()) == 0;
}

// Each channel in 0..1 is rounded to a byte: 1.0 gives ff, and 0.5 gives 80 because 127.5 rounds
// up to 128.
std::string hex(IconColour c) {
    auto byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

// A mountain's two flanks run down to the bottom edge; the tile's clip trims them.
std::string mountain(float apex_x, float apex_y, float slope, float scale) {
    // slope is the drop per unit of width, so a flank reaches y = 1 after (1 - apex_y) / slope;
    // apex (0.5, 0.6), slope 2 and scale 256 give 76.80,256.00 128.00,153.60 179.20,256.00.
    float spread = (1.0f - apex_y) / slope;
    return fmt::format("{:.2f},{:.2f} {:.2f},{:.2f} {:.2f},{:.2f}", (apex_x - spread) * scale,
                       scale, apex_x * scale, apex_y * scale, (apex_x + spread) * scale, scale);
}

std::string icon_svg() {
    const IconDesign& d = ICON_DESIGN;
    const float s = 256.0f;
    // The tile's edge once the inset is taken from both sides: inset 0.0625 gives 224.
    const float side = (1.0f - 2.0f * d.inset) * s;
    // The sky rect covers the whole canvas and the rounded tile clip cuts it; the gradient runs in
    // canvas units from the tile's top to inset + sky_depth. The far mountain is drawn first so
    // the near one covers it.
    return fmt::format(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="sky" gradientUnits="userSpaceOnUse" x1="0" y1="{inset:.2f}" x2="0" y2="{sky_end:.2f}">
      <stop offset="0" stop-color="{sky_top}"/>
      <stop offset="1" stop-color="{sky_low}"/>
    </linearGradient>
    <clipPath id="tile">
      <rect x="{inset:.2f}" y="{inset:.2f}" width="{side:.2f}" height="{side:.2f}" rx="{radius:.2f}"/>
    </clipPath>
  </defs>
  <g clip-path="url(#tile)">
    <rect width="256" height="256" fill="url(#sky)"/>
    <circle cx="{sun_x:.2f}" cy="{sun_y:.2f}" r="{sun_r:.2f}" fill="{sun}"/>
    <polygon points="{far}" fill="{far_colour}"/>
    <polygon points="{near}" fill="{near_colour}"/>
  </g>
</svg>
)svg",
        fmt::arg("inset", d.inset * s), fmt::arg("sky_end", (d.inset + d.sky_depth) * s),
        fmt::arg("sky_top", hex(d.sky_top)), fmt::arg("sky_low", hex(d.sky_low)),
        fmt::arg("side", side), fmt::arg("radius", d.corner_radius * s),
        fmt::arg("sun_x", d.sun_x * s), fmt::arg("sun_y", d.sun_y * s),
        fmt::arg("sun_r", d.sun_radius * s), fmt::arg("sun", hex(d.sun)),
        fmt::arg("far", mountain(d.far_x, d.far_y, d.far_slope, s)),
        fmt::arg("far_colour", hex(d.far_mountain)),
        fmt::arg("near", mountain(d.near_x, d.near_y, d.near_slope, s)),
        fmt::arg("near_colour", hex(d.near_mountain)));
}

}  // namespace

// Exit code 2 for wrong arguments, 1 when any file cannot be written, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path hicolor = std::filesystem::path(argv[1]) / "hicolor";
    std::error_code error;
    for (const platform::IconImage& icon : app_icon_images()) {
        // The folder repeats the size, so 48 gives hicolor/48x48/apps.
        std::filesystem::path folder = hicolor / fmt::format("{0}x{0}", icon.size) / "apps";
        // A failed directory leaves error set, and the PNG is then not attempted.
        std::filesystem::create_directories(folder, error);
        if (error || !write_png(folder / "tavrel.png", icon)) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", folder.c_str());
            return 1;
        }
    }
    std::filesystem::path scalable = hicolor / "scalable" / "apps";
    std::filesystem::create_directories(scalable, error);
    std::unique_ptr<FILE, FileCloser> svg(std::fopen((scalable / "tavrel.svg").c_str(), "wb"));
    const std::string text = icon_svg();
    // One check covers a missing folder, an unopened file, a short write and a failed flush.
    if (error || !svg || std::fwrite(text.data(), 1, text.size(), svg.get()) != text.size() ||
        std::fflush(svg.get()) != 0) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", scalable.c_str());
        return 1;
    }
    return 0;
}
