// Writes the seed corpus of the fuzz harness: small valid files of every format, one folder per
// format family, from the test fixture writers.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/animated_webp.h"
#include "support/heic_grid.h"
#include "support/image_fixtures.h"
#include "support/jxl_tools.h"
#include "support/photo_exif.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
    if (bytes.empty()) return;  // e.g. no AVIF encoder installed
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const TestImage small = quadrant_image(16, 12);
    const TestImage tiny = gradient_image(8, 6);
    TestImage clear = solid_image(9, 7, {10, 20, 30, 0});
    clear.at(3, 3)[3] = 255;

    const std::string thumb = jpeg_file(tiny, {.quality = 50});
    const JpegColour colours[] = {JpegColour::rgb, JpegColour::gray, JpegColour::cmyk,
                                  JpegColour::adobe_cmyk};
    for (const JpegColour colour : colours)
        put(root / "jpeg", fmt::format("colour{}.jpg", static_cast<int>(colour)),
            jpeg_file(small, {.colour = colour}));
    put(root / "jpeg", "progressive.jpg", jpeg_file(small, {.progressive = true}));
    const std::string with_exif = jpeg_file(small, {.exif = exif_block(3, 6, thumb)});
    put(root / "jpeg", "exif_thumbnail.jpg", with_exif);
    put(root / "jpeg", "mpf_preview.jpg", with_mpf_preview(with_exif, thumb));
    put(root / "jpeg", "exif_long.jpg", jpeg_file(tiny, {.exif = exif_block(4, 3)}));
    PhotoExif photo{.make = "Maker", .model = "Model 1", .date_time = "2024:01:02 03:04:05",
                    .date_taken = "2024:01:02 03:04:05", .lens = "Lens 50mm"};
    photo.exposure[0] = 1, photo.exposure[1] = 125;
    photo.f_number[0] = 56, photo.f_number[1] = 10;
    photo.focal_length[0] = 50, photo.focal_length[1] = 1;
    photo.iso = 400;
    photo.icc = icc_with_description("Profile", true);
    put(root / "jpeg", "photo_exif.jpg",
        jpeg_with_metadata(photo_exif_block(photo), icc_with_description("Profile", false)));
    put(root / "png", "photo_exif.png", png_with_metadata(photo_exif_block(photo), "Profile"));
    // Restart markers on MCU rows and between them: large enough to be decoded in bands.
    const TestImage banded = gradient_image(512, 256);
    put(root / "jpeg", "restart_rows.jpg", jpeg_file(banded, {.quality = 50, .restart_rows = 1}));
    put(root / "jpeg", "restart_mcus.jpg",
        jpeg_file(banded, {.quality = 50, .sampling = JpegSampling::s440, .restart_mcus = 48}));

    const PngKind pngs[] = {PngKind::rgba8, PngKind::rgb16, PngKind::gray8, PngKind::gray_alpha8,
                            PngKind::palette_trns};
    for (const PngKind kind : pngs)
        put(root / "png", fmt::format("kind{}.png", static_cast<int>(kind)),
            png_file(small, {.kind = kind}));
    put(root / "png", "interlaced_exif.png",
        png_file(tiny, {.interlaced = true, .exif = exif_block(3, 8)}));

    put(root / "gif", "one.gif", gif_file({small}));
    put(root / "gif", "two.gif", gif_file({clear, clear}));
    // Offsets, every disposal and no control block: the composition paths of an animation.
    put(root / "gif", "animated.gif",
        animated_gif_file(
            16, 12,
            {{small, 0, 0, 0, 3}, {clear, 4, 3, 1, 2}, {tiny, 10, 8, 5, 1}, {clear, 2, 2, -1}}));

    const BmpKind bmps[] = {BmpKind::bits1,      BmpKind::bits4,  BmpKind::bits8,
                            BmpKind::rle8,       BmpKind::rle4,   BmpKind::bits16_565,
                            BmpKind::bits24,     BmpKind::bits32_alpha};
    for (const BmpKind kind : bmps) {
        put(root / "bmp", fmt::format("kind{}.bmp", static_cast<int>(kind)),
            bmp_file(small, {.kind = kind}));
        put(root / "bmp", fmt::format("kind{}_top.bmp", static_cast<int>(kind)),
            bmp_file(tiny, {.kind = kind, .top_down = true}));
    }

    put(root / "tiff", "one.tif", tiff_file({small}, 6));
    put(root / "tiff", "two.tif", tiff_file({tiny, tiny}));

    put(root / "webp", "lossless.webp", webp_file(small));
    put(root / "webp", "canvas.webp", webp_with_canvas(tiny, 8, 6));
    // Blended and replacing frames, one cleared after it.
    TestImage half = solid_image(4, 4, {0, 255, 0, 128});
    put(root / "webp", "animated.webp",
        animated_webp_file(16, 12, {{small}, {half, 2, 2, 50, true, true}, {clear, 6, 4, 0, false}}));

    // Made by Debian's cjxl: lossless, lossy and progressive, turned, and an animation.
    const std::string png = png_file(small);
    put(root / "jxl", "lossless.jxl", cjxl(png, "in.png", "-d 0"));
    put(root / "jxl", "lossy.jxl", cjxl(png, "in.png", "-d 1"));
    put(root / "jxl", "progressive.jxl", cjxl(png_file(gradient_image(64, 48)), "in.png", "-d 1 -p"));
    put(root / "jxl", "turned.jxl",
        cjxl(png_file(tiny, {.kind = PngKind::rgba8, .interlaced = false, .exif = exif_block(3, 6)}),
             "in.png", "-d 0"));
    put(root / "jxl", "animated.jxl",
        cjxl(animated_gif_file(16, 12, {{small, 0, 0, 10, 1}, {tiny, 4, 3, 5, 1}}), "in.gif", "-d 0"));
    put(root / "jxl", "header_only.jxl", jxl_claiming(64, 48));

    put(root / "heif", "plain.avif", avif_file(tiny, false));
    put(root / "heif", "thumbnail.avif", avif_file(small, true));
    put(root / "heif", "plain.heic", heic_file(tiny, false, 6));
    // A grid of 2 x 2 tiles, the last column and row cut, turned and mirrored.
    put(root / "heif", "grid.heic",
        heic_grid_file(quadrant_image(100, 70), {.turns = {{false, 1}, {true, 0}}}));
    return 0;
}
