// The toolbar's buttons and their commands.

#include "render/toolbar.h"

#include "app/app.h"

void append_toolbar_buttons(std::vector<ToolbarButton>& buttons, float width, float s, float cy) {
    const float top = cy - 14.0f * s;
    const float bottom = cy + 14.0f * s;
    auto add = [&](std::int32_t id, float left, const char* glyph, bool icon_font) {
        buttons.push_back({id, left, top, left + 34.0f * s, bottom, glyph, icon_font});
    };
    add(BUTTON_ZOOM_IN, 12.0f * s, "\uE8A3", true);
    add(BUTTON_ZOOM_OUT, 52.0f * s, "\uE71F", true);
    add(BUTTON_ACTUAL_SIZE, 92.0f * s, "1:1", false);
    add(BUTTON_ROTATE_LEFT, width - 86.0f * s, "\u21BA", false);
    add(BUTTON_ROTATE_RIGHT, width - 46.0f * s, "\u21BB", false);
}

void App::press_button(std::int32_t id) {
    int width = 0;
    int height = 0;
    platform::client_size(hwnd, width, height);
    const platform::Point centre{width / 2, height / 2};
    switch (id) {
        case BUTTON_ZOOM_IN:
            zoom_at(centre, +120);
            break;
        case BUTTON_ZOOM_OUT:
            zoom_at(centre, -120);
            break;
        case BUTTON_ACTUAL_SIZE:
            toggle_actual_size();
            break;
        case BUTTON_ROTATE_LEFT:
            rotate(-1);
            break;
        case BUTTON_ROTATE_RIGHT:
            rotate(+1);
            break;
        case BUTTON_PREVIOUS:
            step(-1);
            break;
        case BUTTON_NEXT:
            step(+1);
            break;
        default:
            break;
    }
}
