// Rectangles, rounded rectangles and the vertical gradient.

#include <algorithm>
#include <vector>

#include "platform/d2d/d2d_objects.h"

namespace platform {

// Each shape function does nothing while the target has no render target, which is the case after
// device objects failed to be made.
void fill_rect(CanvasTarget& target, RectF r, Color color) {
    if (target.target) target.target->FillRectangle(d2d::rect(r), d2d::brush(target, color));
}

void fill_rounded_rect(CanvasTarget& target, RectF r, float radius, Color color) {
    if (target.target)
        target.target->FillRoundedRectangle(D2D1::RoundedRect(d2d::rect(r), radius, radius),
                                            d2d::brush(target, color));
}

void stroke_rounded_rect(CanvasTarget& target, RectF r, float radius, float stroke_width,
                         Color color) {
    if (target.target)
        target.target->DrawRoundedRectangle(D2D1::RoundedRect(d2d::rect(r), radius, radius),
                                            d2d::brush(target, color), stroke_width);
}

void stroke_rect(CanvasTarget& target, RectF r, float stroke_width, Color color) {
    if (target.target)
        target.target->DrawRectangle(d2d::rect(r), d2d::brush(target, color), stroke_width);
}

// The cached brush is reused only when y0, y1 and every stop match exactly, float for float, the
// values it was built from.
void fill_vertical_gradient(CanvasTarget& target, RectF r, float y0, float y1,
                            std::span<const GradientStop> stops) {
    if (!target.target || stops.empty()) return;
    // The strip's band is the same gradient frame after frame: its brush is made once.
    const auto same_stop = [](const GradientStop& a, const GradientStop& b) {
        return a.position == b.position && a.color.r == b.color.r && a.color.g == b.color.g &&
               a.color.b == b.color.b && a.color.a == b.color.a;
    };
    // std::ranges::equal also compares the lengths, so adding or removing a stop rebuilds the
    // brush.
    const bool same = target.gradient && target.gradient_y0 == y0 && target.gradient_y1 == y1 &&
                      std::ranges::equal(target.gradient_stops, stops, same_stop);
    if (!same) {
        // Dropped before rebuilding: if a creation fails, gradient stays null, `same` is false on
        // the next call and the build is tried again.
        target.gradient.reset();
        std::vector<D2D1_GRADIENT_STOP> d2d_stops;
        for (const GradientStop& stop : stops)
            d2d_stops.push_back({stop.position, d2d::colour(stop.color)});
        win32::ComPtr<ID2D1GradientStopCollection> collection;
        // The gradient runs along x = 0 from y0 to y1 in target coordinates, so x plays no part.
        // With this overload of CreateGradientStopCollection, beyond y0 and y1 the end colours
        // hold.
        if (FAILED(target.target->CreateGradientStopCollection(
                d2d_stops.data(), static_cast<UINT32>(d2d_stops.size()), collection.put())) ||
            FAILED(target.target->CreateLinearGradientBrush(
                D2D1::LinearGradientBrushProperties(D2D1::Point2F(0.0f, y0), D2D1::Point2F(0.0f, y1)),
                collection.get(), target.gradient.put())))
            return;
        // The cache key is stored only after both creations have succeeded.
        target.gradient_stops.assign(stops.begin(), stops.end());
        target.gradient_y0 = y0;
        target.gradient_y1 = y1;
    }
    // All of r is filled. With r from top 0 to bottom 100 and y0 20, y1 40, the rows above 20 take
    // the first stop's colour and the rows below 40 the last stop's.
    target.target->FillRectangle(d2d::rect(r), target.gradient.get());
}

}  // namespace platform
