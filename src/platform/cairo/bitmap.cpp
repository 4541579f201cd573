// Device bitmaps: our BGRA rows copied into cairo image surfaces, and drawing them.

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

// The transform as a whole-pixel shift, when it is one.
bool integer_offset(const cairo_matrix_t& m, int& x, int& y) {
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0) return false;
    if (m.x0 != std::floor(m.x0) || m.y0 != std::floor(m.y0)) return false;
    if (std::fabs(m.x0) > 1e9 || std::fabs(m.y0) > 1e9) return false;
    x = static_cast<int>(m.x0);
    y = static_cast<int>(m.y0);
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
    const int right = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(x) + bitmap.width, screen_w));
    const int bottom = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(y) + bitmap.height, screen_h));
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

}  // namespace

BitmapHandle create_device_bitmap(const std::uint8_t* pixels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t stride) {
    if (pixels == nullptr || width == 0 || height == 0 || width > 32767 || height > 32767 ||
        stride < width * 4) {
        return nullptr;
    }
    auto bitmap = std::make_shared<DeviceBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->opaque = rows_opaque(pixels, width, height, stride);
    // RGB24 lets pixman treat an opaque source as a plain copy when it blends.
    bitmap->surface.reset(cairo_image_surface_create(
        bitmap->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, static_cast<int>(width),
        static_cast<int>(height)));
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

std::uint32_t bitmap_width(const DeviceBitmap& bitmap) { return bitmap.width; }
std::uint32_t bitmap_height(const DeviceBitmap& bitmap) { return bitmap.height; }

void draw_bitmap(CanvasTarget& target, const DeviceBitmap& bitmap, RectF dest, float opacity,
                 Sampling sampling) {
    cairo_t* cr = target.cr.get();
    const float dest_w = dest.right - dest.left;
    const float dest_h = dest.bottom - dest.top;
    if (!(dest_w > 0.0f) || !(dest_h > 0.0f) || !(opacity > 0.0f)) return;

    cairo_save(cr);
    cairo_translate(cr, dest.left, dest.top);
    cairo_scale(cr, dest_w / static_cast<float>(bitmap.width),
                dest_h / static_cast<float>(bitmap.height));
    cairo_matrix_t placed;
    cairo_get_matrix(cr, &placed);
    int x = 0;
    int y = 0;
    if (bitmap.opaque && opacity >= 1.0f && integer_offset(placed, x, y)) {
        cairo_restore(cr);
        copy_pixels(target, bitmap, x, y);
        return;
    }
    cairo_set_source_surface(cr, bitmap.surface.get(), 0.0, 0.0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Pad keeps the edge pixels solid instead of fading them into transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, sampling == Sampling::high_quality ? CAIRO_FILTER_GOOD
                                                                         : CAIRO_FILTER_BILINEAR);
    cairo_rectangle(cr, 0.0, 0.0, bitmap.width, bitmap.height);
    if (opacity >= 1.0f) {
        cairo_fill(cr);
    } else {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

}  // namespace platform
