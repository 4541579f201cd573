// Showing, hiding and hovering the strip, and the clicks and wheel turns it takes.

#include "app/filmstrip_input.h"

#include <cmath>

#include "app/app.h"
#include "folder/folder_scanner.h"
#include "render/renderer.h"

namespace {

constexpr std::uint32_t hide_delay_ms = 600;
constexpr float show_band = 24.0f;  // distance from the bottom edge that shows the strip

}  // namespace

void App::on_mouse_move(std::int32_t x, std::int32_t y) {
    if (panning || !renderer) return;
    if (filmstrip.visible) {
        const auto b = static_cast<std::uint32_t>(filmstrip.button_at(x, y));
        const bool changed = b != hovered_button;
        hovered_button = b;
        if (changed) paint();
        if (filmstrip.contains(x, y)) {
            if (filmstrip_hide_pending) {
                platform::kill_timer(hwnd, TIMER_FILMSTRIP_HIDE);
                filmstrip_hide_pending = false;
            }
        } else if (!filmstrip_hide_pending) {
            // A pending timer is not restarted by further moves outside the strip.
            platform::set_timer(hwnd, TIMER_FILMSTRIP_HIDE, hide_delay_ms);
            filmstrip_hide_pending = true;
        }
        return;
    }
    const auto h = static_cast<std::int32_t>(renderer->height);
    const auto band = static_cast<std::int32_t>(std::trunc(show_band * dpi_scale()));
    if (y < h - band || y > h) return;
    filmstrip.visible = true;
    last_filmstrip_geometry.clear();  // the geometry is logged again after every show
    log("filmstrip: show");
    // Painted first: the strip is laid out for the listed folder and the current file (the list
    // may have come while the strip was hidden), and the thumbnails asked for are its cells.
    paint();
    request_thumbnail();
}

bool filmstrip_press(App& app, platform::Point point) {
    const Filmstrip& strip = app.filmstrip;
    if (!strip.visible) return false;
    if (const std::int32_t b = strip.button_at(point.x, point.y)) {
        app.press_button(b);
        return true;
    }
    const std::int32_t c = strip.cell_at(point.x, point.y);
    if (c >= 0) {
        // The cell may be from a layout older than the list.
        if (!app.file_list_ready || !app.file_list ||
            static_cast<std::size_t>(c) >= app.file_list->files.size())
            return true;
        if (c != app.current_index || app.pending_index >= 0) {
            app.nav_direction = c > app.current_index ? +1 : -1;
            app.go_to(app.file_list->files[c], c);
        }
        return true;
    }
    // A click on the background starts no drag.
    return strip.contains(point.x, point.y);
}

bool filmstrip_double_click(App& app, platform::Point point) {
    if (!app.filmstrip.contains(point.x, point.y)) return false;
    if (const std::int32_t b = app.filmstrip.button_at(point.x, point.y)) app.press_button(b);
    return true;
}

bool filmstrip_wheel(App& app, platform::Point point, std::int32_t wheel_delta) {
    if (!app.filmstrip.contains(point.x, point.y)) return false;
    app.step(wheel_delta > 0 ? -1 : +1);
    return true;
}
