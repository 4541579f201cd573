#pragma once
// Rectangle arithmetic shared by the backends. Rectangles are half-open: right and bottom are
// outside.

#include <algorithm>

#include "platform/window.h"

namespace platform {

inline bool is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Empty (all zero) when they do not overlap.
inline Rect intersect(const Rect& a, const Rect& b) {
    const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return is_empty(r) ? Rect{} : r;
}

// The smallest rectangle holding both; an empty one adds nothing.
inline Rect unite(const Rect& a, const Rect& b) {
    if (is_empty(a)) return b;
    if (is_empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace platform
