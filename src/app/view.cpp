/*
 * Keeps the App's view state (scale, pan, view mode and rotation) consistent. Each entry point
 * (fit, actual size, wheel zoom, rotation) first sets scale and pan. clamp_pan then bounds the pan
 * against the client area and the image's extent under the current rotation, log_view records the
 * result, and paint redraws. Wheel zoom and rotation also start a settle timer, and
 * on_zoom_settled clears zooming and repaints when it fires.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "decode/decoded.h"
#include "render/placement.h"
#include "render/renderer.h"
#include "view/view_math.h"

namespace {

// Wheel notches of one turn come closer together than this.
constexpr std::uint32_t ZOOM_SETTLE_MS = 150;

// The renderer's target size; nothing without a renderer.
Extent client_extent(const App& app) {
    if (!app.renderer) return {};
    return {static_cast<float>(app.renderer->width), static_cast<float>(app.renderer->height)};
}

bool has_drawable_image(const App& app) {
    // All three must hold: an image can be current without a bitmap, in which case clamp_pan
    // resets the pan to zero.
    return app.has_image && app.current_image && app.current_image->bitmap;
}

Extent image_extent(const App& app) {
    // The caller must already have checked that current_image is non-null; rotation is applied
    // before the extent is measured.
    return displayed_extent(app.current_image->width, app.current_image->height, app.rotation);
}

}  // namespace

void App::fit_to_window() {
    view_mode = VIEW_FIT;
    fit_scale =
        has_drawable_image(*this) ? fit_scale_for(client_extent(*this), image_extent(*this)) : 1.0f;
    pan_x = 0.0f;
    pan_y = 0.0f;
    // fit_scale keeps the unclamped value, because zoom_at uses it as its reference; only the
    // shown scale is raised to LOWEST_SCALE.
    scale = std::max(LOWEST_SCALE, fit_scale);
    clamp_pan();
    log_view();
}

void App::clamp_pan() {
    if (!has_drawable_image(*this)) {
        pan_x = 0.0f;
        pan_y = 0.0f;
        return;
    }
    const Extent client = client_extent(*this);
    const Extent image = image_extent(*this);
    pan_x = clamp_pan_axis(pan_x, image.w, scale, client.w);
    pan_y = clamp_pan_axis(pan_y, image.h, scale, client.h);
}

void App::log_view() {
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    // Only has_image and current_image are checked here, not the bitmap; otherwise both offsets
    // are logged as 0.
    if (has_image && current_image) {
        const Extent client = client_extent(*this);
        const Extent image = image_extent(*this);
        offset_x = shown_offset(client.w, image.w, scale, pan_x);
        offset_y = shown_offset(client.h, image.h, scale, pan_y);
    }
    log(fmt::format("view: scale={:.4f} offset=({:.1f},{:.1f}) pan=({:.1f},{:.1f}) mode={}", scale,
                    offset_x, offset_y, pan_x, pan_y, view_mode_name(view_mode)));
}

void App::toggle_actual_size() {
    if (!has_image || !current_image) return;
    // A second press of actual size returns to fit.
    if (view_mode == VIEW_ACTUAL) {
        fit_to_window();
        paint();
        return;
    }
    view_mode = VIEW_ACTUAL;
    scale = 1.0f;
    pan_x = 0.0f;
    pan_y = 0.0f;
    clamp_pan();
    log_view();
    paint();
    request_detail();
}

void App::zoom_to_fit() {
    if (!has_image || !current_image) return;
    fit_to_window();
    paint();
}

void App::zoom_at(platform::Point point, std::int32_t wheel_delta) {
    if (!has_image || !current_image) return;
    const Extent client = client_extent(*this);
    // An empty client area, such as a window resized to zero, leaves the zoom untouched.
    if (client.w <= 0.0f || client.h <= 0.0f) return;
    const Extent image = image_extent(*this);
    const float s0 = scale;
    const float s1 = zoomed_scale(s0, wheel_delta, fit_scale);
    scale = s1;
    // Pan is recomputed per axis from the pointer position, both scales and the old pan, and is
    // only clamped afterwards.
    pan_x = zoom_pan_axis(static_cast<float>(point.x), client.w, image.w, s0, s1, pan_x);
    pan_y = zoom_pan_axis(static_cast<float>(point.y), client.h, image.h, s0, s1, pan_y);
    // Landing within FIT_SNAP of the fit scale counts as fit, so a later WM_SIZE refits the image
    // instead of only clamping the pan.
    view_mode = std::fabs(s1 - fit_scale) < FIT_SNAP ? VIEW_FIT : VIEW_CUSTOM;
    clamp_pan();
    log_view();
    // The timer is set again on every notch, so zooming stays true until a pause longer than
    // ZOOM_SETTLE_MS.
    start_zoom_settle();
    paint();
    request_detail();
}

void App::start_zoom_settle() {
    zooming = true;
    platform::set_timer(hwnd, TIMER_ZOOM_SETTLE, ZOOM_SETTLE_MS);
}

void App::on_zoom_settled() {
    // Killed here so that it fires only once per settle.
    platform::kill_timer(hwnd, TIMER_ZOOM_SETTLE);
    zooming = false;
    paint();
}

void App::rotate(std::int32_t step_delta) {
    if (!has_image || !current_image) return;
    // Wrapped by quarter_turns; the log prints rotation times 90, so rotation 3 is logged as 270
    // deg.
    rotation = quarter_turns(rotation + step_delta);
    fit_to_window();
    // The turned picture's new size may need an averaged level: the key is answered first.
    start_zoom_settle();
    paint();
    log(fmt::format("rotate: {} deg", rotation * 90));
}
