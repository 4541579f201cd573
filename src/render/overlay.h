#pragma once
// The filmstrip overlay of one frame, as the renderer draws it.

#include <cstdint>
#include <string>
#include <vector>

#include "decode/panel_text.h"
#include "platform/canvas_bitmap.h"
#include "render/panel.h"

struct OverlayCell {
    std::int32_t index = 0;  // file-list index; not used for drawing
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    platform::BitmapHandle bitmap;  // may be null: a placeholder is drawn
    bool current = false;
};

struct OverlayButton {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    const char* glyph = "";  // UTF-8, static storage
    bool icon_font = false;
    bool hovered = false;
};

struct OverlayModel {
    bool visible = false;
    float scale = 1.0f;  // s for the overlay, the message and the toast, even when hidden
    float strip_left = 0.0f;
    float strip_top = 0.0f;
    float strip_right = 0.0f;
    float strip_bottom = 0.0f;
    std::vector<OverlayCell> cells;
    std::vector<OverlayButton> buttons;
    std::string caption;
    bool slideshow = false;  // the indicator in the top right corner, strip shown or not
    // The information or key panel; drawn only with rows, whether the strip is shown or not.
    std::vector<PanelRow> panel_rows;
    PanelPlace panel_place = PanelPlace::top_left;
    float panel_label_width = 0.0f;  // device-independent pixels
    float panel_value_width = 0.0f;
};
