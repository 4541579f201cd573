#pragma once
// Choosing a monitor, shared by the X11 and headless backends.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/rect_math.h"
#include "platform/window.h"

namespace platform::x11 {

inline Rect bounding_box(const std::vector<Rect>& rects) {
    if (rects.empty()) return Rect{};
    Rect box = rects.front();
    for (const Rect& r : rects) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

// Index of the rectangle nearest to the point (0 distance inside); -1 for none.
inline int nearest_to_point(const std::vector<Rect>& rects, Point p) {
    int best = -1;
    std::int64_t best_distance = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        const std::int64_t dx =
            p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
        const std::int64_t dy =
            p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
        const std::int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < best_distance) {
            best = static_cast<int>(i);
            best_distance = distance;
        }
    }
    return best;
}

// Index of the rectangle sharing the largest area with `window`, else the one nearest its centre.
inline int most_overlap(const std::vector<Rect>& rects, const Rect& window) {
    int best = -1;
    std::int64_t best_area = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect r = intersect(rects[i], window);
        const std::int64_t area = std::int64_t{r.right - r.left} * (r.bottom - r.top);
        if (area > best_area) {
            best = static_cast<int>(i);
            best_area = area;
        }
    }
    if (best >= 0) return best;
    return nearest_to_point(rects, Point{window.left + (window.right - window.left) / 2,
                                         window.top + (window.bottom - window.top) / 2});
}

}  // namespace platform::x11
