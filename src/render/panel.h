#pragma once
// Where the text panel (the information or the key list) goes: a box of label and value rows
// above the strip's band, in as many column pairs as its height needs.

#include <cstddef>
#include <vector>

#include "platform/canvas.h"

enum class PanelPlace { top_left, centred };

struct PanelRowRects {
    platform::RectF label;
    platform::RectF value;
};

struct PanelLayout {
    platform::RectF box;
    std::vector<PanelRowRects> rows;  // one per row given, in order
};

// `label_width` and `value_width` are in device-independent pixels. The box keeps clear of the
// bottom 114 * s pixels (the strip and its fade), whether the strip is shown or not; a window too
// low for one row gets no rows.
PanelLayout layout_panel(std::size_t row_count, float label_width, float value_width,
                         PanelPlace place, float width, float height, float s);
