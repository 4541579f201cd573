// Device bitmaps: our BGRA rows copied into cairo image surfaces, and drawing them.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cairo/cairo_objects.h"

namespace platform {

namespace {

bool rows_opaque(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                 std::uint32_t stride) {
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t all = 0xFF;
        for (std::uint32_t x = 0; x < width; ++x) all &= row[x * 4 + 3];
        if (all != 0xFF) return false;
    }
    return true;
}

// The transform as a whole-pixel shift, when it is one. A fit scale of a screen-sized decode
// reaches exactly 1:1 only up to float rounding, so anything within 1/64 pixel over the whole
// bitmap counts.
bool integer_offset(const cairo_matrix_t& m, const DeviceBitmap& bitmap, int& x, int& y) {
    constexpr double tolerance = 1.0 / 64.0;
    if (std::fabs(m.xx - 1.0) * bitmap.width > tolerance ||
        std::fabs(m.yy - 1.0) * bitmap.height > tolerance || m.xy != 0.0 || m.yx != 0.0) {
        return false;
    }
    if (!(std::fabs(m.x0) < 1e9) || !(std::fabs(m.y0) < 1e9)) return false;
    const double rx = std::round(m.x0);
    const double ry = std::round(m.y0);
    if (std::fabs(m.x0 - rx) > tolerance || std::fabs(m.y0 - ry) > tolerance) return false;
    x = static_cast<int>(rx);
    y = static_cast<int>(ry);
    return true;
}

// An opaque bitmap that lands 1:1 on whole screen pixels is a row copy; nothing to blend.
void copy_pixels(CanvasTarget& target, const DeviceBitmap& bitmap, int x, int y) {
    cairo_surface_t* screen = target.surface.get();
    cairo_surface_flush(screen);
    const int screen_w = cairo_image_surface_get_width(screen);
    const int screen_h = cairo_image_surface_get_height(screen);
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = static_cast<int>(
        std::min<std::int64_t>(static_cast<std::int64_t>(x) + bitmap.width, screen_w));
    const int bottom = static_cast<int>(
        std::min<std::int64_t>(static_cast<std::int64_t>(y) + bitmap.height, screen_h));
    if (left >= right || top >= bottom) return;
    std::uint8_t* dst = cairo_image_surface_get_data(screen);
    const int dst_stride = cairo_image_surface_get_stride(screen);
    cairo_surface_t* source = bitmap.surface.get();
    const std::uint8_t* src = cairo_image_surface_get_data(source);
    const int src_stride = cairo_image_surface_get_stride(source);
    const std::size_t row_bytes = static_cast<std::size_t>(right - left) * 4;
    for (int row = top; row < bottom; ++row) {
        std::memcpy(dst + static_cast<std::size_t>(row) * dst_stride + left * 4,
                    src + static_cast<std::size_t>(row - y) * src_stride + (left - x) * 4,
                    row_bytes);
    }
    cairo_surface_mark_dirty_rectangle(screen, left, top, right - left, bottom - top);
}

// A 2x2 box average of the surface; premultiplied values average correctly as they are.
SurfacePtr halve(cairo_surface_t* source, bool opaque) {
    const int sw = cairo_image_surface_get_width(source);
    const int sh = cairo_image_surface_get_height(source);
    const int w = (sw + 1) / 2;
    const int h = (sh + 1) / 2;
    SurfacePtr half(
        cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(half.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(half.get());
    const std::uint8_t* src = cairo_image_surface_get_data(source);
    const auto src_stride = static_cast<std::size_t>(cairo_image_surface_get_stride(source));
    std::uint8_t* dst = cairo_image_surface_get_data(half.get());
    const auto dst_stride = static_cast<std::size_t>(cairo_image_surface_get_stride(half.get()));
    for (int y = 0; y < h; ++y) {
        // An odd last row or column is averaged with itself.
        const std::uint8_t* row0 = src + static_cast<std::size_t>(2 * y) * src_stride;
        const std::uint8_t* row1 =
            src + static_cast<std::size_t>(std::min(2 * y + 1, sh - 1)) * src_stride;
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * dst_stride;
        for (int x = 0; x < w; ++x) {
            const std::size_t a = static_cast<std::size_t>(2 * x) * 4;
            const std::size_t b = static_cast<std::size_t>(std::min(2 * x + 1, sw - 1)) * 4;
            for (int c = 0; c < 4; ++c) {
                out[x * 4 + c] = static_cast<std::uint8_t>(
                    (row0[a + c] + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
            }
        }
    }
    cairo_surface_mark_dirty(half.get());
    return half;
}

// The smallest halved copy that is still shown at half its size or more, so that linear
// sampling of it skips no source pixel.
cairo_surface_t* level_for(const DeviceBitmap& bitmap, double factor) {
    cairo_surface_t* surface = bitmap.surface.get();
    for (std::size_t level = 0; factor < 0.5; ++level, factor *= 2.0) {
        if (cairo_image_surface_get_width(surface) < 2 &&
            cairo_image_surface_get_height(surface) < 2) {
            break;
        }
        if (level == bitmap.halves.size()) {
            SurfacePtr half = halve(surface, bitmap.opaque);
            if (!half) break;
            bitmap.halves.push_back(std::move(half));
        }
        surface = bitmap.halves[level].get();
    }
    return surface;
}

}  // namespace

BitmapHandle create_device_bitmap(const std::uint8_t* pixels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t stride,
                                  std::shared_ptr<const void> owner) {
    if (pixels == nullptr || width == 0 || height == 0 || width > 32767 || height > 32767 ||
        stride < width * 4) {
        return nullptr;
    }
    auto bitmap = std::make_shared<DeviceBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->opaque = rows_opaque(pixels, width, height, stride);
    // RGB24 lets pixman treat an opaque source as a plain copy when it blends.
    const cairo_format_t format = bitmap->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    if (owner && stride % 4 == 0 && stride <= 0x7FFFFFFF) {
        // Cairo only reads a source surface; nothing draws into a device bitmap.
        bitmap->surface.reset(cairo_image_surface_create_for_data(
            const_cast<std::uint8_t*>(pixels), format, static_cast<int>(width),
            static_cast<int>(height), static_cast<int>(stride)));
        if (cairo_surface_status(bitmap->surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        bitmap->owner = std::move(owner);
        return bitmap;
    }
    bitmap->surface.reset(
        cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height)));
    cairo_surface_t* surface = bitmap->surface.get();
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface);
    std::uint8_t* dst = cairo_image_surface_get_data(surface);
    const auto dst_stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(dst + y * dst_stride, pixels + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    }
    cairo_surface_mark_dirty(surface);
    return bitmap;
}

// cairo draws from the pixels in memory: there is no device copy to drop.
void release_device_copy(DeviceBitmap&) {}

std::uint32_t bitmap_width(const DeviceBitmap& bitmap) { return bitmap.width; }
std::uint32_t bitmap_height(const DeviceBitmap& bitmap) { return bitmap.height; }

CanvasPixels bitmap_pixels(const DeviceBitmap& bitmap) {
    cairo_surface_t* surface = bitmap.surface.get();
    return {cairo_image_surface_get_data(surface), bitmap.width, bitmap.height,
            static_cast<std::uint32_t>(cairo_image_surface_get_stride(surface))};
}

void draw_bitmap(CanvasTarget& target, const DeviceBitmap& bitmap, RectF dest, float opacity,
                 Sampling sampling) {
    const float dest_w = dest.right - dest.left;
    const float dest_h = dest.bottom - dest.top;
    if (!(dest_w > 0.0f) || !(dest_h > 0.0f) || !(opacity > 0.0f)) return;
    // Linear sampling blends one pixel beyond the edges.
    cairo_t* cr = draw_context(target, dest, 1.0);

    cairo_save(cr);
    cairo_translate(cr, dest.left, dest.top);
    cairo_scale(cr, dest_w / static_cast<float>(bitmap.width),
                dest_h / static_cast<float>(bitmap.height));
    cairo_matrix_t placed;
    cairo_get_matrix(cr, &placed);
    int x = 0;
    int y = 0;
    if (bitmap.opaque && opacity >= 1.0f && integer_offset(placed, bitmap, x, y)) {
        cairo_restore(cr);
        copy_pixels(target, bitmap, x, y);
        return;
    }
    cairo_surface_t* source = bitmap.surface.get();
    if (sampling == Sampling::high_quality) {
        const double factor =
            std::max(std::hypot(placed.xx, placed.yx), std::hypot(placed.xy, placed.yy));
        source = level_for(bitmap, factor);
    }
    const int source_w = cairo_image_surface_get_width(source);
    const int source_h = cairo_image_surface_get_height(source);
    cairo_scale(cr, static_cast<double>(bitmap.width) / source_w,
                static_cast<double>(bitmap.height) / source_h);
    cairo_set_source_surface(cr, source, 0.0, 0.0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Pad keeps the edge pixels solid instead of fading them into transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_rectangle(cr, 0.0, 0.0, source_w, source_h);
    if (opacity >= 1.0f) {
        cairo_fill(cr);
    } else {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

}  // namespace platform
