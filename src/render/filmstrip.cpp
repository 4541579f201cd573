// The strip's geometry and its hit tests.

#include "render/filmstrip.h"

#include <algorithm>
#include <cmath>

#include "render/toolbar.h"

namespace {

// Widths, heights and gaps below are device-independent pixels; layout multiplies each by s.
constexpr float cell_w = 92.0f;
constexpr float cell_h = 68.0f;
constexpr float gap = 6.0f;
constexpr float pitch = cell_w + gap;
constexpr float margin = 12.0f;
constexpr float arrow_w = 28.0f;
constexpr float arrow_h = 44.0f;
constexpr float toolbar_reserve = 120.0f;
constexpr float strip_h = cell_h + 2.0f * gap;
constexpr float min_slots = 5.0f;
constexpr float max_slots = 11.0f;

template <typename R>
bool inside(const R& r, float x, float y) {
    // Edges count on both sides, so a point on an edge shared by two rectangles hits the first one
    // tested.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

void Filmstrip::layout(float width, float height, float s, std::int32_t count,
                       std::int32_t current) {
    scale = s;
    file_count = count;
    centre_index = current;
    cells.clear();
    buttons.clear();

    strip_left = 0.0f;
    strip_top = height - strip_h * s;
    strip_right = width;
    strip_bottom = height;
    const float cy = (strip_top + strip_bottom) / 2.0f;

    // The toolbar appears only from a width of 900 * s, and its buttons lead the buttons vector.
    const bool toolbar = width >= 900.0f * s;
    if (toolbar) append_toolbar_buttons(buttons, width, s, cy);
    // Without files or a current index, the strip keeps only the toolbar: no cells and no arrows.
    if (count <= 0 || current < 0) return;

    // Room kept on each side for the toolbar, an arrow and two margins. The gap added back is the
    // one the last cell has no need for. With s 1, a width of 1280 and the toolbar: (1280 - 344 +
    // 6) / 98 gives 9 slots.
    const float reserve = ((toolbar ? toolbar_reserve : 0.0f) + arrow_w + 2.0f * margin) * s;
    // Clamped before the cast: a huge or negative quotient stays in range.
    const float n = std::clamp(std::trunc((width - 2.0f * reserve + gap * s) / (pitch * s)),
                               min_slots, max_slots);
    // The current cell is centred, so an even count of slots would reach half a pitch further
    // right than the room measured, and push the next arrow off the window: keep it odd.
    const auto odd = static_cast<std::int32_t>(n) - (static_cast<std::int32_t>(n) % 2 == 0 ? 1 : 0);
    // With fewer files than slots, slots is count and may be even; half then rounds down, so the
    // extra slot falls to the right of the current one.
    slots = std::min(odd, count);
    const std::int32_t half = (slots - 1) / 2;
    // start can fall outside the file list near either end; those slots stay empty, so the current
    // cell keeps the centre.
    start = current - half;

    // Left edge of slot 0, placed so that slot half is centred: 640 - 46 - 4 * 98 = 202 in the
    // example above.
    const float x0 = width / 2.0f - (cell_w / 2.0f) * s - static_cast<float>(half) * pitch * s;
    for (std::int32_t k = 0; k < slots; ++k) {
        const std::int32_t i = start + k;
        if (i < 0 || i >= count) continue;
        const float left = x0 + static_cast<float>(k) * pitch * s;
        const float top = strip_top + gap * s;
        cells.push_back({i, left, top, left + cell_w * s, top + cell_h * s, i == current});
    }

    const float arrow_top = cy - arrow_h / 2.0f * s;
    const float arrow_bottom = cy + arrow_h / 2.0f * s;
    // The arrows sit a margin outside the first and last slot, whether those hold files or not:
    // 162 to 190, and 202 + 9 * 98 - 6 + 12 = 1090 to 1118.
    const float prev_left = x0 - (margin + arrow_w) * s;
    buttons.push_back({BUTTON_PREVIOUS, prev_left, arrow_top, prev_left + arrow_w * s,
                       arrow_bottom, "\uE76B", true});
    const float next_left = x0 + static_cast<float>(slots) * pitch * s - gap * s + margin * s;
    buttons.push_back({BUTTON_NEXT, next_left, arrow_top, next_left + arrow_w * s, arrow_bottom,
                       "\uE76C", true});
}

std::int32_t Filmstrip::button_at(std::int32_t x, std::int32_t y) const {
    if (!visible) return BUTTON_NONE;
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    for (const ToolbarButton& button : buttons)
        if (inside(button, fx, fy)) return button.id;
    return BUTTON_NONE;
}

std::int32_t Filmstrip::cell_at(std::int32_t x, std::int32_t y) const {
    // A hidden strip, or a point outside it, hits nothing; the gaps between cells return -1 as
    // well.
    if (!contains(x, y)) return -1;
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    for (const FilmstripCell& cell : cells)
        if (inside(cell, fx, fy)) return cell.index;
    return -1;
}

bool Filmstrip::contains(std::int32_t x, std::int32_t y) const {
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    return visible && fx >= strip_left && fx <= strip_right && fy >= strip_top &&
           fy <= strip_bottom;
}
