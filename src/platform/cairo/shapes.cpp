// Solid and gradient fills, outlines.

#include <algorithm>
#include <numbers>

#include "platform/cairo/cairo_objects.h"

namespace platform {

namespace {

void rounded_path(cairo_t* cr, RectF rect, float radius) {
    const double w = rect.right - rect.left;
    const double h = rect.bottom - rect.top;
    // Larger radii would cross; clamp as Direct2D does.
    const double r = std::clamp<double>(radius, 0.0, std::min(w, h) / 2.0);
    if (r <= 0.0) {
        cairo_rectangle(cr, rect.left, rect.top, w, h);
        return;
    }
    constexpr double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, rect.right - r, rect.top + r, r, -pi / 2, 0.0);
    cairo_arc(cr, rect.right - r, rect.bottom - r, r, 0.0, pi / 2);
    cairo_arc(cr, rect.left + r, rect.bottom - r, r, pi / 2, pi);
    cairo_arc(cr, rect.left + r, rect.top + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

bool empty(RectF rect) { return !(rect.right > rect.left) || !(rect.bottom > rect.top); }

}  // namespace

void fill_rect(CanvasTarget& target, RectF rect, Color color) {
    fill_rounded_rect(target, rect, 0.0f, color);
}

void fill_rounded_rect(CanvasTarget& target, RectF rect, float radius, Color color) {
    if (empty(rect)) return;
    cairo_t* cr = draw_context(target, rect, 1.0);
    rounded_path(cr, rect, radius);
    set_source(cr, color);
    cairo_fill(cr);
}

void stroke_rounded_rect(CanvasTarget& target, RectF rect, float radius, float stroke_width,
                         Color color) {
    if (empty(rect) || !(stroke_width > 0.0f)) return;
    cairo_t* cr = draw_context(target, rect, stroke_width / 2.0 + 1.0);
    rounded_path(cr, rect, radius);
    set_source(cr, color);
    cairo_set_line_width(cr, stroke_width);
    cairo_stroke(cr);
}

void stroke_rect(CanvasTarget& target, RectF rect, float stroke_width, Color color) {
    stroke_rounded_rect(target, rect, 0.0f, stroke_width, color);
}

void fill_vertical_gradient(CanvasTarget& target, RectF rect, float y0, float y1,
                            std::span<const GradientStop> stops) {
    if (empty(rect) || stops.empty()) return;
    cairo_t* cr = draw_context(target, rect, 1.0);
    PatternPtr pattern(cairo_pattern_create_linear(0.0, y0, 0.0, y1));
    for (const GradientStop& stop : stops) {
        cairo_pattern_add_color_stop_rgba(pattern.get(), stop.position, channel(stop.color.r),
                                          channel(stop.color.g), channel(stop.color.b),
                                          channel(stop.color.a));
    }
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_set_source(cr, pattern.get());
    cairo_fill(cr);
}

}  // namespace platform
