/*
 * Maps EXIF orientation values 2 to 8 to sums of flip/rotate options, and applies such a sum to a
 * BGRA buffer. It works by mapping each output pixel back to its source pixel. The values
 * orientation_transform returns are exactly the cases flip_rotate's switch accepts, so passing one
 * into the other turns a stored picture upright. Any other option value, 0 included, makes a plain
 * copy.
 */
#include "decode/orientation.h"

#include <cstring>

std::uint32_t orientation_transform(std::int32_t orientation) {
    switch (orientation) {
        case 2:
            return TRANSFORM_FLIP_HORIZONTAL;
        case 3:
            return TRANSFORM_ROTATE_180;
        case 4:
            return TRANSFORM_FLIP_VERTICAL;
        case 5:
            // Orientation 5 gives 3 + 8 = 11, the same sum that flip_rotate's transpose case
            // matches.
            return TRANSFORM_ROTATE_270 + TRANSFORM_FLIP_HORIZONTAL;
        case 6:
            return TRANSFORM_ROTATE_90;
        case 7:
            return TRANSFORM_ROTATE_90 + TRANSFORM_FLIP_HORIZONTAL;
        case 8:
            return TRANSFORM_ROTATE_270;
        default:
            return 0;
    }
}

void flip_rotate(const std::vector<std::uint8_t>& src, platform::ImageSize size,
                 std::uint32_t options, std::vector<std::uint8_t>* dst) {
    const std::size_t w = size.width, h = size.height;
    // A quarter turn swaps width and height but keeps w*h pixels, so dst needs as many bytes as
    // src in every case; src must hold w*h*4 bytes.
    dst->resize(src.size());
    // For every output pixel (x, y), the source column and row as sx = ax + bx*x + cx*y and
    // sy = ay + by*x + cy*y; output width is w, or h after a quarter turn.
    std::ptrdiff_t ax = 0, bx = 1, cx = 0, ay = 0, by = 0, cy = 1;
    const auto W = static_cast<std::ptrdiff_t>(w), H = static_cast<std::ptrdiff_t>(h);
    bool turned = false;
    switch (options) {
        case TRANSFORM_FLIP_HORIZONTAL:  // orientation 2
            ax = W - 1, bx = -1;
            break;
        case TRANSFORM_ROTATE_180:  // 3
            ax = W - 1, bx = -1, ay = H - 1, cy = -1;
            break;
        case TRANSFORM_FLIP_VERTICAL:  // 4
            ay = H - 1, cy = -1;
            break;
        case TRANSFORM_ROTATE_270 + TRANSFORM_FLIP_HORIZONTAL:  // 5: transpose
            bx = 0, cx = 1, by = 1, cy = 0, turned = true;
            break;
        case TRANSFORM_ROTATE_90:  // 6
            // Trace for w=4, h=2: the output is 2 wide and 4 tall, and output (0,0) takes sx=0,
            // sy=H-1=1, the source's bottom-left pixel, as a clockwise turn needs.
            bx = 0, cx = 1, ay = H - 1, by = -1, cy = 0, turned = true;
            break;
        case TRANSFORM_ROTATE_90 + TRANSFORM_FLIP_HORIZONTAL:  // 7: transverse
            ax = W - 1, bx = 0, cx = -1, ay = H - 1, by = -1, cy = 0, turned = true;
            break;
        case TRANSFORM_ROTATE_270:  // 8
            ax = W - 1, bx = 0, cx = -1, by = 1, cy = 0, turned = true;
            break;
        default:
            std::memcpy(dst->data(), src.data(), src.size());
            return;
    }
    // The loop walks output rows, each out_w pixels of 4 bytes, so out advances contiguously
    // through dst.
    const std::size_t out_w = turned ? h : w, out_h = turned ? w : h;
    const auto* in = reinterpret_cast<const std::uint8_t*>(src.data());
    std::uint8_t* out = dst->data();
    for (std::size_t y = 0; y < out_h; ++y) {
        const auto Y = static_cast<std::ptrdiff_t>(y);
        // Each row starts at the source point for x=0; stepping x adds bx and by, which saves a
        // multiplication per pixel. The byte offset is (sy*W + sx)*4 with W the source width.
        std::ptrdiff_t sx = ax + cx * Y, sy = ay + cy * Y;
        for (std::size_t x = 0; x < out_w; ++x, sx += bx, sy += by, out += 4)
            std::memcpy(out, in + (sy * W + sx) * 4, 4);
    }
}
