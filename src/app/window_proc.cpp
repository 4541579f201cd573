// The window procedure: one small handler per message, then the input mapping.

#include "app/window_proc.h"

#include <optional>

#include "app/app.h"
#include "app/filmstrip_input.h"
#include "app/main_window.h"
#include "app/map_input.h"
#include "render/renderer.h"

using namespace platform;

namespace {

// Handlers answer a value, or nothing to let the message fall through to the input mapping.
using Answer = std::optional<LRESULT>;

Answer on_destroy(App& app) {
    log_mark("wm_destroy");
    // Killed before the window goes, so a pending filmstrip hide does not fire on a dead window.
    kill_timer(app.hwnd, TIMER_FILMSTRIP_HIDE);
    app.stop_animation();
    app.main_window.save_normal_rect();
    // The window is off the screen by now: the wait for a copy asked for just before is not seen.
    app.finish_copy_in_flight();
    // Ends the message loop; the window is already being destroyed.
    post_quit_message(0);
    return 0;
}

void enter_minimized(App& app) {
    // A new id makes the preload in flight stale, unless a step waits for it: then it answers
    // a navigation, which minimizing does not drop.
    const bool step_waits = app.adopted_preload_id != 0 &&
                            app.adopted_preload_id == app.preload_request_id &&
                            app.adopted_request_id > app.shown_request_id;
    if (!step_waits) {
        // The new id is also made the preload id, so the completion message of the preload in
        // flight no longer matches it.
        app.last_request_id += 1;
        app.preload_request_id = app.last_request_id;
        app.preload_path.clear();
    }
    app.minimized = true;
    app.stop_animation();
    app.log("minimized");
}

void leave_minimized(App& app) {
    app.minimized = false;
    app.log("restored");
    // Asked for again, since minimizing may have dropped the previous preload.
    app.request_preload();
    app.start_animation();
}

Answer on_size(App& app, WPARAM kind, LPARAM lparam) {
    // The minimized check keeps repeated SIZE_MINIMIZED messages from advancing the request id
    // twice.
    if (kind == SIZE_MINIMIZED && !app.minimized) enter_minimized(app);
    // Any other kind ends the minimized state: a window may come back straight to maximized.
    if (kind != SIZE_MINIMIZED && app.minimized) leave_minimized(app);
    if (app.renderer) {
        // The low word is the width and the next word the height: 0x02D00500 gives 1280 by 720.
        auto bits = static_cast<std::uint64_t>(lparam);
        app.renderer->resize(bits & 0xFFFF, (bits >> 16) & 0xFFFF);
        // Fit mode refits to the new size, while the other modes keep their scale and only have
        // the pan clamped.
        if (app.view_mode == VIEW_FIT)
            app.fit_to_window();
        else
            app.clamp_pan();
        // When this flag is set, the view is still recomputed but not logged, painted or asked for
        // detail.
        if (!app.suppress_size_redraw) {
            app.log_view();
            app.paint();
            app.request_detail();
        }
    }
    // The normal rectangle is tracked only outside immersive mode; on_move follows the same rule.
    if (!app.immersive) app.main_window.track_normal_rect();
    return 0;
}

Answer on_move(App& app) {
    if (!app.immersive) app.main_window.track_normal_rect();
    return 0;
}

Answer on_caption_double_click(App& app, WPARAM hit) {
    // Any other hit, or a double click while immersive, falls through to the input mapping and
    // then default_window_proc.
    if (hit != HTCAPTION || app.immersive) return std::nullopt;
    app.toggle_immersive();
    return 0;
}

Answer on_timer(App& app, WPARAM id) {
    switch (id) {
        case TIMER_FILMSTRIP_HIDE:
            // The hide timer is killed so it does not fire again, and the hover state is cleared
            // along with the strip.
            kill_timer(app.hwnd, TIMER_FILMSTRIP_HIDE);
            app.thumb_generation += 1;
            app.filmstrip.visible = false;
            app.filmstrip_hide_pending = false;
            app.hovered_button = 0;
            app.log("filmstrip: hide");
            app.paint();
            return 0;
        case TIMER_ANIMATION:
            app.on_animation_tick();
            return 0;
        case TIMER_ZOOM_SETTLE:
            app.on_zoom_settled();
            return 0;
        case TIMER_TOAST:
            kill_timer(app.hwnd, TIMER_TOAST);
            app.toast_text.clear();
            app.paint();
            return 0;
        case TIMER_SLIDESHOW:
            app.on_slideshow_tick();
            return 0;
        default:
            // Timers not listed here fall through to the input mapping and the default procedure.
            return std::nullopt;
    }
}

// wparam carries the request id handed to the decode, preload, thumb and copy handlers. Every
// worker message answers 0 and so never reaches the input mapping.
Answer on_worker_message(App& app, UINT message, WPARAM id) {
    switch (message) {
        case WM_APP_SCAN_DONE:
            app.on_scan_done();
            break;
        case WM_APP_DECODE_DONE:
            app.on_decode_done(id);
            break;
        case WM_APP_PRELOAD_DONE:
            app.on_preload_done(id);
            break;
        case WM_APP_THUMB_DONE:
            app.on_thumb_done(id);
            break;
        case WM_APP_COPY_DONE:
            app.on_copy_done(id);
            break;
        case WM_APP_FOLDER_CHANGED:
            app.on_folder_changed();
            break;
        default:
            break;
    }
    return 0;
}

void pan_begin(App& app, Point point) {
    if (!app.has_image || !app.current_image) return;
    app.last_drag_point = point;
    app.panning = true;
    // Capture keeps move and release messages coming when the pointer leaves the window during a
    // drag.
    set_capture(app.hwnd);
}

void pan_move(App& app, Point point) {
    if (!app.panning || !app.has_image) return;
    // Deltas are taken from the previous move rather than from the press point, so each move adds
    // only the new distance, which is then clamped.
    int dx = point.x - app.last_drag_point.x;
    int dy = point.y - app.last_drag_point.y;
    app.last_drag_point = point;
    app.pan_x += static_cast<float>(dx);
    app.pan_y += static_cast<float>(dy);
    app.clamp_pan();
    app.log_view();
    app.paint();
}

void pan_end(App& app) {
    if (!app.panning) return;
    app.panning = false;
    // Only a drag that actually began releases the capture, so a stray PanEnd does nothing.
    release_capture();
}

// Runs only for messages that handle answered with nothing; None does nothing.
void execute(App& app, InputAction action, Point point, std::int32_t wheel_delta) {
    switch (action) {
        case InputAction::ZoomIn:
        case InputAction::ZoomOut:
            app.zoom_at(point, wheel_delta);
            break;
        case InputAction::PanBegin:
            pan_begin(app, point);
            break;
        case InputAction::PanMove:
            pan_move(app, point);
            break;
        case InputAction::PanEnd:
            pan_end(app);
            break;
        case InputAction::ToggleImmersive:
            // Fullscreen is left first: the mode it gives back is the one F11 then switches.
            if (app.main_window.fullscreen)
                app.set_fullscreen(false);
            else
                app.toggle_immersive();
            break;
        case InputAction::ToggleFullscreen:
            app.set_fullscreen(!app.main_window.fullscreen);
            break;
        case InputAction::LeaveFullscreenOrClose:
            if (app.main_window.fullscreen)
                app.set_fullscreen(false);
            else
                destroy_window(app.hwnd);
            break;
        case InputAction::Close:
            destroy_window(app.hwnd);
            break;
        case InputAction::Previous:
            // Manual navigation stops a running slideshow before stepping; First and Last do the
            // same.
            app.stop_slideshow();
            app.step(-1);
            break;
        case InputAction::Next:
            app.stop_slideshow();
            app.step(+1);
            break;
        case InputAction::ToggleSlideshow:
            if (app.slideshow)
                app.stop_slideshow();
            else
                app.start_slideshow();
            break;
        case InputAction::FitToWindow:
            app.zoom_to_fit();
            break;
        case InputAction::ToggleActualSize:
            app.toggle_actual_size();
            break;
        case InputAction::RotateClockwise:
            app.rotate(+1);
            break;
        case InputAction::RotateCounterClockwise:
            app.rotate(-1);
            break;
        case InputAction::CopyToClipboard:
            app.copy_to_clipboard();
            break;
        case InputAction::First:
            app.stop_slideshow();
            app.go_to_end(false);
            break;
        case InputAction::Last:
            app.stop_slideshow();
            app.go_to_end(true);
            break;
        case InputAction::MoveToTrash:
            app.trash_current();
            break;
        case InputAction::UndoTrash:
            app.undo_trash();
            break;
        case InputAction::ToggleInfo:
            app.toggle_panel(Panel::info);
            break;
        case InputAction::ToggleHelp:
            app.toggle_panel(Panel::help);
            break;
        case InputAction::None:
            break;
    }
}

// The strip sees the pointer before the input mapping does; the mapping decodes the point.
Answer on_strip_mouse(App& app, UINT message, WPARAM wparam, LPARAM lparam) {
    // Mouse moves always fall through with handled false, so the input mapping still sees them for
    // panning.
    Point point;
    std::int32_t wheel_delta = 0;
    map_input(message, wparam, lparam, app.hwnd, &wheel_delta, &point);
    bool handled = false;
    switch (message) {
        case WM_MOUSEMOVE:
            app.on_mouse_move(point.x, point.y);
            break;
        case WM_LBUTTONDOWN:
            handled = filmstrip_press(app, point);
            break;
        case WM_LBUTTONDBLCLK:
            handled = filmstrip_double_click(app, point);
            break;
        case WM_MOUSEWHEEL:
            handled = filmstrip_wheel(app, point, wheel_delta);
            break;
        default:
            break;
    }
    // A press, double click or wheel that the strip consumed answers 0 and never reaches zoom or
    // pan.
    if (handled) return 0;
    return std::nullopt;
}

Answer handle(App& app, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            return on_destroy(app);
        case WM_SIZE:
            return on_size(app, wparam, lparam);
        case WM_MOVE:
            return on_move(app);
        case WM_PAINT:
            app.paint();
            return 0;
        case WM_ERASEBKGND:
            // A nonzero answer tells the system the background is erased, so nothing is drawn
            // between paints.
            return 1;
        case WM_NCLBUTTONDBLCLK:
            return on_caption_double_click(app, wparam);
        case WM_TIMER:
            return on_timer(app, wparam);
        case WM_DPICHANGED:
            on_dpi_changed(app, lparam);
            return 0;
        case WM_DISPLAYCHANGE:
            on_display_change(app);
            return 0;
        case WM_APP_SCAN_DONE:
        case WM_APP_DECODE_DONE:
        case WM_APP_PRELOAD_DONE:
        case WM_APP_THUMB_DONE:
        case WM_APP_COPY_DONE:
        case WM_APP_FOLDER_CHANGED:
            return on_worker_message(app, message, wparam);
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEWHEEL:
            return on_strip_mouse(app, message, wparam, lparam);
        default:
            return std::nullopt;
    }
}

}  // namespace

LRESULT App::window_proc(UINT message, WPARAM wparam, LPARAM lparam) {
    if (Answer answer = handle(*this, message, wparam, lparam)) return *answer;
    Point point;
    std::int32_t wheel_delta = 0;
    // Mapped first: the arguments of one call are evaluated in no fixed order.
    const InputAction action = map_input(message, wparam, lparam, hwnd, &wheel_delta, &point);
    execute(*this, action, point, wheel_delta);
    // The message still reaches the default procedure after any mapped action, so system handling
    // of keys and clicks goes on.
    return default_window_proc(hwnd, message, wparam, lparam);
}

LRESULT window_static_proc(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* host = static_cast<MainWindow*>(window_user_data(window));
    // Messages that arrive before the user data is set, or before the MainWindow has its app, go
    // straight to the default procedure.
    if (host && host->app) return host->app->window_proc(message, wparam, lparam);
    return default_window_proc(window, message, wparam, lparam);
}
