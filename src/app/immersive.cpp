// Switching between the immersive and the normal window, the decode box and the DPI.

#include <fmt/format.h>

#include "app/app.h"
#include "app/window_proc.h"

void App::toggle_immersive() {
    immersive = !immersive;
    // The WM_SIZE and WM_MOVE sent meanwhile resize the renderer and recompute the view, but
    // skip their own view line, paint and detail request; one view line and paint follow below.
    suppress_size_redraw = true;
    main_window.set_immersive(immersive);
    suppress_size_redraw = false;
    if (renderer) {
        if (view_mode == VIEW_FIT)
            fit_to_window();
        else
            clamp_pan();
        log_view();
    }
    platform::invalidate_window(hwnd);
    platform::update_window(hwnd);
    log(fmt::format("mode={}", immersive ? "immersive" : "normal"));
}

void App::update_decode_box() {
    platform::Rect work;
    if (!platform::monitor_work_area_of(hwnd, work)) return;
    std::int32_t w = work.right - work.left;
    std::int32_t h = work.bottom - work.top;
    if (w == decode_box_w && h == decode_box_h) return;
    decode_box_w = w;
    decode_box_h = h;
    log(fmt::format("decode box {}x{}", w, h));
}

void App::refresh_dpi() { dpi = platform::window_dpi(hwnd); }

void on_dpi_changed(App& app, platform::LPARAM lparam) {
    // First, so that the WM_SIZE a new rectangle brings already paints at the new scale.
    app.refresh_dpi();
    // Fullscreen keeps the whole monitor; leaving it gives back the mode's rectangle.
    const bool fullscreen = app.main_window.fullscreen;
    if (app.immersive && !fullscreen) {
        platform::Rect work;
        if (platform::monitor_work_area_of(app.hwnd, work))
            platform::set_window_pos(app.hwnd, work);
    } else if (lparam && !fullscreen) {
        app.main_window.set_to_suggested_rect(*reinterpret_cast<const platform::Rect*>(lparam));
    }
    app.update_decode_box();
    // The strip, the buttons and the texts change size even when the window does not.
    app.paint();
}
