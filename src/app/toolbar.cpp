// The toolbar's commands.

#include "app/app.h"
#include "render/filmstrip.h"

// Zoom buttons act at the centre of the client area, with one fixed amount in and the same amount
// out. Navigation buttons step one file, and rotation turns a quarter either way.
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
        // An id not listed here does nothing.
        default:
            break;
    }
}
