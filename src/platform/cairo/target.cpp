// The back buffer of a window and its presentation.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/cairo/cairo_objects.h"
#include "platform/posix/huge_page_buffer.h"
#include "platform/rect_math.h"

namespace platform {

// cairo's ARGB32 is a native-endian 32-bit word: on little-endian machines its bytes are B, G,
// R, A, which is our pixel format unchanged.
static_assert(std::endian::native == std::endian::little);

namespace {

void free_buffer(void* data) { posix::FreeBuffer{}(static_cast<std::uint8_t*>(data)); }

// The buffer is ours, in 2 MiB pages: a window-sized buffer in 4 KiB pages costs thousands of
// first-touch faults, paid by the first frame on screen.
SurfacePtr make_surface(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    posix::HugePageBuffer data = posix::allocate_in_huge_pages(bytes);
    if (!data) return nullptr;
    std::memset(data.get(), 0, bytes);
    SurfacePtr surface(cairo_image_surface_create_for_data(data.get(), CAIRO_FORMAT_ARGB32, width,
                                                           height, stride));
    static cairo_user_data_key_t owner_key;
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface.get(), &owner_key, data.get(), free_buffer) !=
            CAIRO_STATUS_SUCCESS)
        return nullptr;
    data.release();  // the surface frees it
    return surface;
}

bool make_buffer(CanvasTarget& target, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return false;
    SurfacePtr surface = make_surface(static_cast<int>(width), static_cast<int>(height));
    if (!surface) return false;
    ContextPtr cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    target.surface = std::move(surface);
    target.cr = std::move(cr);
    target.pending_clear.reset();
    // What the window shows after a resize is up to the server until the next full frame.
    target.screen_colour.reset();
    return true;
}

void paint_pending_clear(CanvasTarget& target) {
    if (!target.pending_clear) return;
    cairo_t* cr = target.cr.get();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_source(cr, *target.pending_clear);
    cairo_paint(cr);
    cairo_restore(cr);
    target.pending_clear.reset();
}

bool same_bytes(Color a, Color b) {
    return channel(a.r) == channel(b.r) && channel(a.g) == channel(b.g) &&
           channel(a.b) == channel(b.b) && channel(a.a) == channel(b.a);
}

// Premultiplied BGRA of an opaque colour, read as one native 32-bit word.
std::uint32_t pixel_of(Color color) {
    const auto byte = [](float value) {
        return static_cast<std::uint32_t>(std::lround(channel(value) * 255.0));
    };
    return 0xFF000000u | byte(color.r) << 16 | byte(color.g) << 8 | byte(color.b);
}

Color colour_of(std::uint32_t pixel) {
    const auto value = [pixel](int shift) { return static_cast<float>((pixel >> shift) & 0xFF) / 255.0f; };
    return {value(16), value(8), value(0), 1.0f};
}

}  // namespace

void CanvasTargetDeleter::operator()(CanvasTarget* target) const { delete target; }

CanvasTargetPtr create_canvas_target(WindowHandle window, std::uint32_t width,
                                     std::uint32_t height) {
    CanvasTargetPtr target(new CanvasTarget);
    target->window = window;
    if (!make_buffer(*target, width, height)) return nullptr;
    // A window the server already fills with the frame's background needs only what is drawn
    // over it.
    if (const std::uint32_t pixel = untouched_background(window))
        target->screen_colour = colour_of(pixel);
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
    paint_pending_clear(target);
    cairo_surface_t* surface = target.surface.get();
    cairo_surface_flush(surface);
    return {cairo_image_surface_get_data(surface), canvas_width(target), canvas_height(target),
            static_cast<std::uint32_t>(cairo_image_surface_get_stride(surface))};
}

void begin_draw(CanvasTarget& target) {
    cairo_t* cr = target.cr.get();
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    target.frame_clear.reset();
    target.changed = {};
    target.changed_everywhere = false;
}

void end_draw(CanvasTarget& target) {
    if (std::exchange(target.lose_device, false)) {
        // As a lost Direct2D device does: a new blank buffer, the frame not shown.
        make_buffer(target, canvas_width(target), canvas_height(target));
        target.device_lost = true;
        return;
    }
    if (target.window == nullptr) return;
    const int width = static_cast<int>(canvas_width(target));
    const int height = static_cast<int>(canvas_height(target));
    if (target.pending_clear) {
        // Nothing was drawn over the clear: the server fills the window itself.
        present_solid(target.window, width, height, pixel_of(*target.pending_clear));
        target.screen_colour = target.pending_clear;
        return;
    }
    const Rect whole{0, 0, width, height};
    Rect changed = whole;
    // Over a window of the frame's own background only what was drawn needs to travel.
    if (target.frame_clear && target.screen_colour && !target.changed_everywhere &&
        same_bytes(*target.frame_clear, *target.screen_colour)) {
        changed = intersect(target.changed, whole);
    }
    target.screen_colour.reset();
    if (is_empty(changed)) return;
    CanvasPixels pixels = canvas_pixels(target);
    present_pixels(target.window, pixels.data, width, height, static_cast<int>(pixels.stride),
                   changed);
}

bool take_device_loss(CanvasTarget& target) { return std::exchange(target.device_lost, false); }

void lose_device_for_testing(CanvasTarget& target) { target.lose_device = true; }

void set_transform(CanvasTarget& target, const Matrix& m) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    cairo_set_matrix(target.cr.get(), &matrix);
}

void clear(CanvasTarget& target, Color color) {
    target.pending_clear = color;
    target.frame_clear = color;
    target.changed = {};
    target.changed_everywhere = false;
}

cairo_t* draw_context(CanvasTarget& target, RectF area, double margin) {
    paint_pending_clear(target);
    cairo_t* cr = target.cr.get();
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    const double xs[] = {area.left, area.right};
    const double ys[] = {area.top, area.bottom};
    for (double x : xs) {
        for (double y : ys) {
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            left = std::min(left, dx);
            top = std::min(top, dy);
            right = std::max(right, dx);
            bottom = std::max(bottom, dy);
        }
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
        !std::isfinite(bottom)) {
        target.changed_everywhere = true;
        return cr;
    }
    constexpr double limit = 1 << 20;
    const auto to_pixel = [&](double value) {
        return static_cast<int>(std::clamp(value, -limit, limit));
    };
    const Rect box{to_pixel(std::floor(left - margin)), to_pixel(std::floor(top - margin)),
                   to_pixel(std::ceil(right + margin)), to_pixel(std::ceil(bottom + margin))};
    target.changed = unite(target.changed, box);
    return cr;
}

cairo_t* draw_context_anywhere(CanvasTarget& target) {
    paint_pending_clear(target);
    target.changed_everywhere = true;
    return target.cr.get();
}

}  // namespace platform
