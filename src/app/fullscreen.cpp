// Fullscreen over the whole monitor, above the immersive or normal window it gives back.

#include <fmt/format.h>

#include "app/app.h"

void App::set_fullscreen(bool value) {
    if (value == main_window.fullscreen) return;
    // As for a mode switch: the sizes sent meanwhile recompute the view, one paint follows.
    // A window manager may answer later; its size then paints as any other.
    suppress_size_redraw = true;
    main_window.set_fullscreen(value);
    suppress_size_redraw = false;
    if (renderer) {
        if (view_mode == VIEW_FIT)
            fit_to_window();
        else
            clamp_pan();
        log_view();
    }
    // The monitor is larger than the work area the picture was decoded for.
    request_detail();
    platform::invalidate_window(hwnd);
    platform::update_window(hwnd);
    log(fmt::format("mode={}", value ? "fullscreen" : immersive ? "immersive" : "normal"));
}
