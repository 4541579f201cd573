// The toolbar's buttons.

#include "render/toolbar.h"

// Each button is 28 * s tall, centred on cy, and 34 * s wide. Left buttons are 40 * s apart,
// leaving gaps of 6 * s.
void append_toolbar_buttons(std::vector<ToolbarButton>& buttons, float width, float s, float cy) {
    const float top = cy - 14.0f * s;
    const float bottom = cy + 14.0f * s;
    auto add = [&](std::int32_t id, float left, const char* glyph, bool icon_font) {
        buttons.push_back({id, left, top, left + 34.0f * s, bottom, glyph, icon_font});
    };
    add(BUTTON_ZOOM_IN, 12.0f * s, "\uE8A3", true);
    add(BUTTON_ZOOM_OUT, 52.0f * s, "\uE71F", true);
    add(BUTTON_ACTUAL_SIZE, 92.0f * s, "1:1", false);
    // The right pair mirrors the left margin. With width 800 and s 1, the last button spans
    // 754..788, ending 12 short of the edge.
    add(BUTTON_ROTATE_LEFT, width - 86.0f * s, "\u21BA", false);
    add(BUTTON_ROTATE_RIGHT, width - 46.0f * s, "\u21BB", false);
}
