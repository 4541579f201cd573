// Saves the whole screen of $DISPLAY as a PNG: screenshot OUT.png
// Used by `make run` when the viewer runs under Xvfb.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Deleters release the display, image and file on every return path; the image is declared after
// the display, so it is destroyed before the display closes.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// One channel of a pixel, scaled to 8 bits whatever the visual's mask.
unsigned char channel(unsigned long pixel, unsigned long mask) {
    // Without this guard the shift search below would never end.
    if (mask == 0) return 0;
    // The mask's lowest set bit gives the shift and the shifted mask the maximum: 0xF800 gives
    // shift 11 and max 31, so 16 becomes 16 * 255 / 31 = 131; 0xFF0000 passes the byte unchanged.
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long max = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max);
}

bool write_png(const char* path, const XImage& image) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(image.width) * 3);
    // libpng jumps back here when a later call fails; the structs are then destroyed and false
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // XGetPixel takes a non-const XImage, though it only reads here.
    XImage& source = const_cast<XImage&>(image);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // XGetPixel handles any depth and byte order; the image's masks then split the value
            // into RGB.
            unsigned long pixel = XGetPixel(&source, x, y);
            row[x * 3 + 0] = channel(pixel, image.red_mask);
            row[x * 3 + 1] = channel(pixel, image.green_mask);
            row[x * 3 + 2] = channel(pixel, image.blue_mask);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot OUT.png\n");
        return 2;
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "screenshot: cannot open the display\n");
        return 1;
    }
    // The root window's size is the whole screen, which XGetImage reads with all planes in ZPixmap
    // layout.
    Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), root, &attributes);
    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(
        display.get(), root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap));
    if (!image || !write_png(argv[1], *image)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
