// The back buffer of a window and its presentation.

#include <bit>
#include <utility>

#include "platform/cairo/cairo_objects.h"

namespace platform {

// cairo's ARGB32 is a native-endian 32-bit word: on little-endian machines its bytes are B, G,
// R, A, which is our pixel format unchanged.
static_assert(std::endian::native == std::endian::little);

namespace {

bool make_buffer(CanvasTarget& target, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return false;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                  static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    ContextPtr cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    target.surface = std::move(surface);
    target.cr = std::move(cr);
    return true;
}

}  // namespace

void CanvasTargetDeleter::operator()(CanvasTarget* target) const { delete target; }

CanvasTargetPtr create_canvas_target(WindowHandle window, std::uint32_t width,
                                     std::uint32_t height) {
    CanvasTargetPtr target(new CanvasTarget);
    target->window = window;
    if (!make_buffer(*target, width, height)) return nullptr;
    return target;
}

bool resize_canvas_target(CanvasTarget& target, std::uint32_t width, std::uint32_t height) {
    if (!make_buffer(target, width, height)) return false;
    if (std::exchange(target.lose_device, false)) target.device_lost = true;
    return true;
}

std::uint32_t canvas_width(const CanvasTarget& target) {
    return static_cast<std::uint32_t>(cairo_image_surface_get_width(target.surface.get()));
}

std::uint32_t canvas_height(const CanvasTarget& target) {
    return static_cast<std::uint32_t>(cairo_image_surface_get_height(target.surface.get()));
}

CanvasPixels canvas_pixels(CanvasTarget& target) {
    cairo_surface_t* surface = target.surface.get();
    cairo_surface_flush(surface);
    return {cairo_image_surface_get_data(surface), canvas_width(target), canvas_height(target),
            static_cast<std::uint32_t>(cairo_image_surface_get_stride(surface))};
}

void begin_draw(CanvasTarget& target) {
    cairo_t* cr = target.cr.get();
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
}

void end_draw(CanvasTarget& target) {
    if (std::exchange(target.lose_device, false)) {
        // As a lost Direct2D device does: a new blank buffer, the frame not shown.
        make_buffer(target, canvas_width(target), canvas_height(target));
        target.device_lost = true;
        return;
    }
    if (target.window == nullptr) return;
    CanvasPixels pixels = canvas_pixels(target);
    present_pixels(target.window, pixels.data, static_cast<int>(pixels.width),
                   static_cast<int>(pixels.height), static_cast<int>(pixels.stride));
}

bool take_device_loss(CanvasTarget& target) { return std::exchange(target.device_lost, false); }

void lose_device_for_testing(CanvasTarget& target) { target.lose_device = true; }

void set_transform(CanvasTarget& target, const Matrix& m) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    cairo_set_matrix(target.cr.get(), &matrix);
}

void clear(CanvasTarget& target, Color color) {
    cairo_t* cr = target.cr.get();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_source(cr, color);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace platform
