/*
 * Computes the rectangles of the text panel: a box at the top left or centred, holding label and
 * value rows. The rows are filled column by column into as many column pairs as the height above
 * the strip's band requires.
 */
#include "render/panel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float edge = 16.0f;       // from the window's edges
constexpr float padding = 14.0f;    // inside the box
constexpr float row_h = 22.0f;
constexpr float column_gap = 12.0f;  // between a label and its value
constexpr float pair_gap = 28.0f;    // between column pairs
constexpr float strip_band = 114.0f;  // the strip (80) and its fade (34)

}  // namespace

PanelLayout layout_panel(std::size_t row_count, float label_width, float value_width,
                         PanelPlace place, float width, float height, float s) {
    PanelLayout layout;
    if (row_count == 0) return layout;
    // This is the height left for rows. At s 1 and a height of 600, 600 - (114 + 32 + 28) = 426,
    // which fits 19 rows.
    const float room = height - (strip_band + edge + edge + 2.0f * padding) * s;
    // Too low for one row: nothing rather than a box over the strip.
    if (room < row_h * s) return layout;
    const auto fitting = static_cast<std::size_t>(std::floor(room / (row_h * s)));
    const std::size_t per_column = std::min(row_count, fitting);
    // Column pairs, rounded up: 30 rows at 19 per column need 2.
    const std::size_t pairs = (row_count + per_column - 1) / per_column;
    const float pair_w = (label_width + column_gap + value_width) * s;
    const float box_w = static_cast<float>(pairs) * pair_w +
                        static_cast<float>(pairs - 1) * pair_gap * s + 2.0f * padding * s;
    const float box_h = static_cast<float>(per_column) * row_h * s + 2.0f * padding * s;
    // A centred box wider than the window starts at the edge instead of going negative.
    const float left = place == PanelPlace::centred ? std::max(edge * s, (width - box_w) / 2.0f)
                                                    : edge * s;
    const float top = edge * s;
    layout.box = {left, top, left + box_w, top + box_h};
    for (std::size_t i = 0; i < row_count; ++i) {
        // Row i goes to pair i / per_column and line i % per_column: row 20 in the example is the
        // second line of the second pair.
        const float x = left + padding * s +
                        static_cast<float>(i / per_column) * (pair_w + pair_gap * s);
        const float y = top + padding * s + static_cast<float>(i % per_column) * row_h * s;
        const float label_right = x + label_width * s;
        const float value_left = label_right + column_gap * s;
        layout.rows.push_back({{x, y, label_right, y + row_h * s},
                               {value_left, y, value_left + value_width * s, y + row_h * s}});
    }
    return layout;
}
