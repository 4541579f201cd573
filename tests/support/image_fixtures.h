#pragma once
// Image files made by code for decoder tests: the libraries' own encoders, or bytes by hand.
// Every writer returns the file's bytes; write them with TempFolder::write.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct heif_context;

// Straight-alpha BGRA pixels, rows top to bottom.
struct TestImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &bgra[(std::size_t{y} * width + x) * 4];
    }
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
        return &bgra[(std::size_t{y} * width + x) * 4];
    }
};

struct Bgra {
    std::uint8_t b = 0, g = 0, r = 0, a = 255;
};

// 0xRRGGBB, opaque.
Bgra bgra_of(std::uint32_t rgb);
TestImage solid_image(std::uint32_t width, std::uint32_t height, Bgra colour);
// Four coloured quadrants: red top left, green top right, blue bottom left, white bottom right.
TestImage quadrant_image(std::uint32_t width, std::uint32_t height);
// A smooth gradient, for speed and scaling checks.
TestImage gradient_image(std::uint32_t width, std::uint32_t height);
// Patches of unrelated colours, 5 x 3 pixels: sharp colour edges on every row of blocks.
TestImage patchwork_image(std::uint32_t width, std::uint32_t height);

// A little-endian TIFF block as EXIF carries it: IFD0 with an orientation tag of `tag_type`
// (3 = SHORT; 0 = no tag) and, when given, IFD1 pointing at a JPEG thumbnail.
std::string exif_block(std::uint16_t tag_type, std::uint32_t orientation,
                       std::string_view thumbnail_jpeg = {});

enum class JpegColour { rgb, gray, cmyk, adobe_cmyk };
// Chroma sampling of an rgb JPEG: 4:2:0 (libjpeg's default), 4:2:2, 4:4:4 and 4:4:0.
enum class JpegSampling { s420, s422, s444, s440 };
struct JpegOptions {
    int quality = 95;
    bool progressive = false;
    JpegColour colour = JpegColour::rgb;
    std::string exif{};  // an exif_block for APP1, or empty
    JpegSampling sampling = JpegSampling::s420;
    // A restart marker every `restart_rows` MCU rows, as cameras and phones write them, or
    // every `restart_mcus` MCUs (which wins); 0: none.
    int restart_rows = 0;
    unsigned restart_mcus = 0;
};
std::string jpeg_file(const TestImage& image, const JpegOptions& options = {});
// Puts an MPF index into `main` (after its SOI) naming `preview` as the large preview, and
// appends the preview.
std::string with_mpf_preview(std::string_view main, std::string_view preview);

enum class PngKind { rgba8, rgb16, gray8, gray_alpha8, palette_trns, rgb8 };
struct PngOptions {
    PngKind kind = PngKind::rgba8;
    bool interlaced = false;
    std::string exif;  // an exif_block for eXIf, or empty
    int filter = -1;   // the PNG filter type (0-4) of every row; -1 lets libpng choose
};
// The gray value png_file stores for a pixel of the gray kinds.
std::uint8_t png_gray(const std::uint8_t* bgra);
std::string png_file(const TestImage& image, const PngOptions& options = {});

// One frame per image (all the same size), palette of the first frame's colours; fully
// transparent pixels use a transparent index.
std::string gif_file(const std::vector<TestImage>& frames);

// One frame of animated_gif_file.
struct GifFrame {
    TestImage image;  // fully transparent pixels use the transparent index
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    int delay = 10;  // hundredths of a second; negative: no graphic control extension
    int disposal = 0;
};
// A GIF with a logical screen of width x height and one palette of all the frames' colours.
std::string animated_gif_file(std::uint16_t width, std::uint16_t height,
                              const std::vector<GifFrame>& frames);

enum class BmpKind { bits1, bits4, bits8, rle8, rle4, bits16_565, bits24, bits32_alpha };
struct BmpOptions {
    BmpKind kind = BmpKind::bits24;
    bool top_down = false;
};
// Palette kinds map each pixel to the nearest of the image's first distinct colours.
std::string bmp_file(const TestImage& image, const BmpOptions& options = {});

// One page per image; orientation tag and ICC profile on the first page when given; each page
// one strip unless `rows_per_strip` says otherwise.
std::string tiff_file(const std::vector<TestImage>& pages, std::uint16_t orientation = 0,
                      std::string_view icc = {}, std::uint32_t rows_per_strip = 0);

std::string webp_file(const TestImage& image);        // lossless
std::string webp_lossy_file(const TestImage& image);  // quality 90, alpha kept losslessly
// A WebP whose extended header claims the canvas size but carries `image` as its bitstream.
std::string webp_with_canvas(const TestImage& image, std::uint32_t width, std::uint32_t height);

// An AVIF made by libheif, or empty when no encoder is installed.
std::string avif_file(const TestImage& image, bool with_thumbnail);
// A HEIC made by libheif (x265), with an alpha image or without; empty when no encoder is
// installed. An orientation other than 1 (the EXIF values) is stored as irot/imir boxes, the
// picture coded turned the other way so that it shows as `image`.
std::string heic_file(const TestImage& image, bool alpha, int orientation = 1);
// The file libheif writes for a context it holds in memory.
std::string heif_context_bytes(heif_context* context);

// Five solid 160 x 120 pictures whose natural order (img1.png, img2.png, IMG3.jpg, img10.png,
// img20.bmp, as here) differs from byte order (IMG3, img1, img10, img2, img20).
struct NamedPicture {
    std::string name;
    std::uint32_t colour = 0;  // 0xRRGGBB
    std::string bytes;
};
std::vector<NamedPicture> natural_order_pictures();

// Copies of a valid file with its header patched to claim width x height.
std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height);
std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height);
std::string with_bmp_size(std::string bmp, std::int32_t width, std::int32_t height);
std::string with_gif_size(std::string gif, std::uint16_t width, std::uint16_t height);
std::string tiff_claiming(std::uint32_t width, std::uint32_t height);
