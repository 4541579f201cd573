// Windows: xdg toplevels, their configure sequence, sizes, states and scale; the monitor queries.

#include <algorithm>

#include "platform/rect_math.h"
#include "platform/wayland/scale.h"
#include "platform/wayland/wayland.h"

namespace platform::wayland {
namespace {

// Function-local static list kept in registration order; find_class searches it by exact name, so
// the first class registered under a name is the one every later lookup finds.
std::vector<WindowClass>& classes() {
    static std::vector<WindowClass> registered;
    return registered;
}

const WindowClass* find_class(const std::string& name) {
    for (const WindowClass& wc : classes()) {
        if (wc.name == name) return &wc;
    }
    return nullptr;
}

// Every bit of WS_OVERLAPPEDWINDOW must be present; a style with only some of them (say, no
// WS_THICKFRAME) counts as undecorated and makes the window immersive.
bool is_decorated(std::uint32_t style) {
    return (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW;
}

Output* first_output() {
    auto& outputs = globals().outputs;
    return outputs.empty() ? nullptr : outputs.front().get();
}

// The output's size in device pixels; the compositor's work area is known only once a window is
// maximized there, and then that size is used.
Rect output_rect(const Output* output) {
    if (!output) return Rect{};
    return Rect{0, 0, output->mode_width, output->mode_height};
}

// The logical size is stored even when the device size comes out the same, so later scale changes
// start from it; e.g. logical 800 at scale 180 gives (144000 + 60) / 120 = 1200 device pixels.
// WM_SIZE goes out only for a changed device size on a shown window.
void resize(Window* window, int logical_width, int logical_height) {
    const int width = device_length(logical_width, window->scale);
    const int height = device_length(logical_height, window->scale);
    window->logical_width = logical_width;
    window->logical_height = logical_height;
    if (width == window->width && height == window->height) return;
    window->width = width;
    window->height = height;
    window->paint_pending = true;
    if (window->shown) {
        const WPARAM kind = window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        deliver(window, WM_SIZE, kind, pack_size(width, height));
    }
}

// Records the proposal only; on_surface_configure applies it after the ack. Both state flags are
// cleared first because each configure lists the complete state set, and the array's byte size is
// divided by four to count its 32-bit entries.
void on_toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                           wl_array* states) {
    auto* window = static_cast<Window*>(data);
    window->proposed_width = width;
    window->proposed_height = height;
    window->proposed_maximized = false;
    window->proposed_fullscreen = false;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    for (const auto* state = begin; state < begin + states->size / sizeof(std::uint32_t); ++state) {
        if (*state == XDG_TOPLEVEL_STATE_MAXIMIZED) window->proposed_maximized = true;
        if (*state == XDG_TOPLEVEL_STATE_FULLSCREEN) window->proposed_fullscreen = true;
    }
}

void on_toplevel_close(void* data, xdg_toplevel*) {
    deliver(static_cast<Window*>(data), WM_CLOSE, 0, 0);
}

// Bound at version 2: no bounds or capabilities.
const xdg_toplevel_listener toplevel_listener{on_toplevel_configure, on_toplevel_close, nullptr,
                                              nullptr};

// Acks before applying, and compares maximized before overwriting it, so a maximize toggle that
// keeps the same size still yields a WM_SIZE with the new kind, which resize alone would not send.
void on_surface_configure(void* data, xdg_surface* xdg, std::uint32_t serial) {
    auto* window = static_cast<Window*>(data);
    xdg_surface_ack_configure(xdg, serial);
    window->configured = true;
    const bool state_changed = window->maximized != window->proposed_maximized;
    window->maximized = window->proposed_maximized;
    window->fullscreen = window->proposed_fullscreen;
    int width = window->proposed_width;
    int height = window->proposed_height;
    // 0 leaves the size to us: the one asked for the normal mode.
    if (width <= 0) width = logical_length(window->normal_width, window->scale);
    if (height <= 0) height = logical_length(window->normal_height, window->scale);
    // A proposal of 0 with a normal size of 0 would otherwise give an empty window; at least one
    // logical pixel is kept.
    resize(window, std::max(1, width), std::max(1, height));
    if (state_changed && window->shown) {
        const WPARAM kind = window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        deliver(window, WM_SIZE, kind, pack_size(window->width, window->height));
    }
    // The new size needs a frame of that size before anything shows.
    if (window->shown) window->paint_pending = true;
}

const xdg_surface_listener surface_listener{on_surface_configure};

// Only outputs known to the registry are recorded, and each one at most once, so a repeated enter
// does not count an output twice.
void on_enter(void* data, wl_surface*, wl_output* entered) {
    auto* window = static_cast<Window*>(data);
    for (auto& output : globals().outputs) {
        if (output->output == entered && std::find(window->entered.begin(), window->entered.end(),
                                                   output.get()) == window->entered.end())
            window->entered.push_back(output.get());
    }
    // Once the fractional-scale protocol has spoken, its preferred scale wins and entering outputs
    // no longer changes the scale.
    if (!window->fractional_scale) apply_scale(window, output_scale(window));
}

void on_leave(void* data, wl_surface*, wl_output* left) {
    auto* window = static_cast<Window*>(data);
    std::erase_if(window->entered, [left](const Output* o) { return o->output == left; });
    if (!window->fractional_scale) apply_scale(window, output_scale(window));
}

const wl_surface_listener wl_surface_listener_{on_enter, on_leave};

#ifdef TAVREL_WAYLAND_FRACTIONAL_SCALE
// Sets fractional_scale for good, which stops on_enter, on_leave and on_output_changed from
// replacing the compositor's scale with the integer output scale.
void on_preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    auto* window = static_cast<Window*>(data);
    window->fractional_scale = true;
    apply_scale(window, static_cast<std::int32_t>(scale));
}
const wp_fractional_scale_v1_listener fractional_listener{on_preferred_scale};
#endif

void set_decorations(Window* window, bool decorated) {
    // Without a decoration manager there is no decoration object, and the mode request is skipped.
    if (!window->decoration) return;
    zxdg_toplevel_decoration_v1_set_mode(window->decoration,
                                         decorated ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
                                                   : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
}

// An immersive style asks the compositor to maximize; a decorated one asks to unmaximize, so
// switching back to a decorated style also leaves a maximized window normal. Both take effect only
// at the next commit and configure.
void apply_style(Window* window, std::uint32_t style) {
    window->immersive = !is_decorated(style);
    set_decorations(window, !window->immersive);
    if (window->immersive)
        xdg_toplevel_set_maximized(window->toplevel);
    else
        xdg_toplevel_unset_maximized(window->toplevel);
}

// Waits for the compositor's answer to what was just committed, so that a window's first size
// and state are known before its first WM_SIZE.
void wait_for_configure(Window* window) {
    Globals& g = globals();
    // xdg-shell promises the configure; a compositor that never sends it gets a window that
    // shows nothing rather than a hung viewer.
    for (int round = 0; round < 100 && window->alive && !window->configured; ++round) {
        if (wl_display_roundtrip(g.display) < 0) return;
    }
}

}  // namespace

// The largest integer scale among the outputs the surface is on, else the first output's, else 1,
// in units of 1/120; e.g. outputs at 1 and 2 give 240.
std::int32_t output_scale(const Window* window) {
    std::int32_t scale = 0;
    for (const Output* output : window->entered) scale = std::max(scale, output->scale);
    if (scale == 0) {
        const Output* output = first_output();
        scale = output ? output->scale : 1;
    }
    return scale * SCALE_UNIT;
}

void apply_scale(Window* window, std::int32_t scale) {
    // Non-positive or unchanged scales do nothing, so repeated enter events with the same result
    // send no WM_DPICHANGED.
    if (scale <= 0 || scale == window->scale) return;
    window->scale = scale;
    if (window->surface && !window->viewport) {
        // Without a viewport only integer buffer scales exist: 180 floors to 1 and 240 to 2.
        wl_surface_set_buffer_scale(window->surface, std::max(1, scale / SCALE_UNIT));
    }
    // A hidden window only gets its device size recomputed, because resize sends nothing while
    // shown is false.
    if (!window->shown) {
        resize(window, window->logical_width, window->logical_height);
        return;
    }
    // As on Windows: the DPI changes first, then the size follows in device pixels.
    const unsigned dpi = dpi_of_scale(scale);
    // Both words carry the same DPI; e.g. scale 180 gives (17280 + 60) / 120 = 144.
    deliver(window, WM_DPICHANGED, (WPARAM{dpi} << 16) | dpi, 0);
    // The logical size stays and the device size follows it: logical 800 goes from 800 at scale
    // 120 to 1200 at scale 180.
    resize(window, window->logical_width, window->logical_height);
}

void on_output_changed(Output*) {
    for (auto& window : all_windows()) {
        if (window->alive && !window->fractional_scale)
            apply_scale(window.get(), output_scale(window.get()));
    }
}

bool init_ui_thread() { return true; }
void end_ui_thread() {}

// Fails without a display connection; registering a name twice keeps the first class and still
// returns true.
bool register_window_class(const WindowClass& window_class) {
    if (!globals().display) return false;
    if (!find_class(window_class.name)) classes().push_back(window_class);
    return true;
}

WindowHandle create_window(const std::string& class_name, const std::string& title,
                           std::uint32_t style, Rect rect) {
    Globals& g = globals();
    const WindowClass* wc = find_class(class_name);
    if (!g.display || !wc) return nullptr;

    auto owned = std::make_unique<Window>();
    Window* window = owned.get();
    window->proc = wc->proc;
    window->icons = wc->icons;
    window->title = title;
    // No output has been entered yet, so this is the first output's scale, or 120 when none is
    // known.
    window->scale = output_scale(window);
    window->normal_width = std::max(1, rect.right - rect.left);
    window->normal_height = std::max(1, rect.bottom - rect.top);
    window->surface = wl_compositor_create_surface(g.compositor);
    wl_surface_add_listener(window->surface, &wl_surface_listener_, window);
    if (g.viewporter) {
        window->viewport = wp_viewporter_get_viewport(g.viewporter, window->surface);
    } else {
        wl_surface_set_buffer_scale(window->surface, std::max(1, window->scale / SCALE_UNIT));
    }
#ifdef TAVREL_WAYLAND_FRACTIONAL_SCALE
    // The fractional scale object is requested only together with a viewport, since without one
    // the surface can carry only integer buffer scales.
    if (g.fractional_scale_manager && window->viewport) {
        window->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(
            g.fractional_scale_manager, window->surface);
        wp_fractional_scale_v1_add_listener(window->fractional, &fractional_listener, window);
    }
#endif
    window->xdg = xdg_wm_base_get_xdg_surface(g.wm_base, window->surface);
    xdg_surface_add_listener(window->xdg, &surface_listener, window);
    window->toplevel = xdg_surface_get_toplevel(window->xdg);
    xdg_toplevel_add_listener(window->toplevel, &toplevel_listener, window);
    xdg_toplevel_set_app_id(window->toplevel, "tavrel");
    xdg_toplevel_set_title(window->toplevel, title.c_str());
    if (g.decoration_manager) {
        window->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
            g.decoration_manager, window->toplevel);
    }
    // Only sets the requested state and decoration mode here; the commit below carries them with
    // the first configure request.
    apply_style(window, style);
    window->logical_width = logical_length(window->normal_width, window->scale);
    window->logical_height = logical_length(window->normal_height, window->scale);
    // The device size is taken straight from the requested rect rather than back from the rounded
    // logical size, so the first WM_SIZE reports the rect as given.
    window->width = window->normal_width;
    window->height = window->normal_height;
    // The window joins all_windows and the live set before the first commit, because the configure
    // events that wait_for_configure dispatches look the window up there.
    all_windows().push_back(std::move(owned));
    add_live_window(window);
    // The first commit, without a buffer, asks for the first configure.
    wl_surface_commit(window->surface);
    // The handle is returned even when no configure arrived in time; configured stays false then.
    wait_for_configure(window);
    if (style & WS_VISIBLE) wayland::show_window(handle_of(window));
    return handle_of(window);
}

void set_window_user_data(WindowHandle window, void* data) {
    if (window) of(window)->user_data = data;
}

void* window_user_data(WindowHandle window) { return window ? of(window)->user_data : nullptr; }

bool destroy_window(WindowHandle handle) {
    Window* window = of(handle);
    // The destroying flag keeps a destroy_window call from inside the WM_DESTROY handler from
    // running the teardown a second time.
    if (!wayland::is_window(handle) || window->destroying) return false;
    window->destroying = true;
    // WM_DESTROY is delivered while the window is still alive and its Wayland objects exist, so
    // the procedure can still use them.
    deliver(window, WM_DESTROY, 0, 0);
    forget_window(window);
    forget_input_of(window);
    window->alive = false;
    if (window->frame) wl_callback_destroy(window->frame);
    window->frame = nullptr;
    if (window->decoration) zxdg_toplevel_decoration_v1_destroy(window->decoration);
#ifdef TAVREL_WAYLAND_FRACTIONAL_SCALE
    if (window->fractional) wp_fractional_scale_v1_destroy(window->fractional);
#endif
    if (window->viewport) wp_viewport_destroy(window->viewport);
    // Role objects go before the objects they were made from: decoration before toplevel, toplevel
    // before xdg_surface, viewport and fractional scale before the wl_surface.
    xdg_toplevel_destroy(window->toplevel);
    xdg_surface_destroy(window->xdg);
    wl_surface_destroy(window->surface);
    release_buffers(window);
    window->decoration = nullptr;
    window->viewport = nullptr;
    window->toplevel = nullptr;
    window->xdg = nullptr;
    window->surface = nullptr;
    // Flushed at once so the compositor drops the surface without waiting for the message loop.
    wl_display_flush(globals().display);
    return true;
}

void show_window(WindowHandle handle) {
    Window* window = of(handle);
    if (!window || !window->alive || window->shown) return;
    window->shown = true;
    window->paint_pending = true;
    const WPARAM kind = window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    // The first WM_SIZE of a window, with the size its first configure set.
    deliver(window, WM_SIZE, kind, pack_size(window->width, window->height));
}

void set_window_style(WindowHandle handle, std::uint32_t style) {
    Window* window = of(handle);
    if (!window || !window->alive) return;
    apply_style(window, style);
    // The commit makes the maximize and decoration requests of apply_style take effect; a style
    // without WS_VISIBLE does not hide a shown window.
    wl_surface_commit(window->surface);
    wl_display_flush(globals().display);
    if ((style & WS_VISIBLE) && !window->shown) wayland::show_window(handle);
}

// Wayland clients cannot place themselves: only the size is applied, and only in the normal
// mode (the compositor sizes a maximized window).
void set_window_pos(WindowHandle handle, Rect rect) {
    Window* window = of(handle);
    if (!wayland::is_window(handle)) return;
    // The normal size is recorded even while maximized or fullscreen, so a later configure with
    // size 0 restores it.
    window->normal_width = std::max(1, rect.right - rect.left);
    window->normal_height = std::max(1, rect.bottom - rect.top);
    if (window->maximized || window->immersive || window->fullscreen) return;
    resize(window, logical_length(window->normal_width, window->scale),
           logical_length(window->normal_height, window->scale));
}

bool window_rect(WindowHandle handle, Rect& rect) {
    if (!wayland::is_window(handle)) return false;
    const Window* window = of(handle);
    // Always at the origin: clients cannot learn where the compositor put them.
    rect = Rect{0, 0, window->width, window->height};
    return true;
}

void client_size(WindowHandle handle, int& width, int& height) {
    width = 0;
    height = 0;
    // A minimized window reports 0 x 0.
    if (!wayland::is_window(handle) || of(handle)->iconic) return;
    width = of(handle)->width;
    height = of(handle)->height;
}

bool is_zoomed(WindowHandle handle) { return wayland::is_window(handle) && of(handle)->maximized; }
bool is_iconic(WindowHandle handle) { return wayland::is_window(handle) && of(handle)->iconic; }

void unmaximize(WindowHandle handle) {
    Window* window = of(handle);
    if (!wayland::is_window(handle) || !window->maximized) return;
    // Only a request: maximized changes when the compositor's configure arrives.
    xdg_toplevel_unset_maximized(window->toplevel);
    wl_display_flush(globals().display);
}

unsigned window_dpi(WindowHandle handle) {
    if (!wayland::is_window(handle)) return 0;
    return dpi_of_scale(of(handle)->scale);
}

// Surface-local coordinates stand for the screen's: a client knows no other.
Point screen_to_client(WindowHandle, Point screen_point) { return screen_point; }

// The point is ignored: the first output's full mode size stands in for every position.
bool monitor_work_area_at(Point, Rect& work_area) {
    const Output* output = first_output();
    if (!output || output->mode_width <= 0) return false;
    work_area = output_rect(output);
    return true;
}

bool monitor_work_area_of(WindowHandle handle, Rect& work_area) {
    if (!wayland::is_window(handle)) return false;
    const Window* window = of(handle);
    // A maximized window covers the work area: its size is the best answer there is.
    if (window->maximized && window->width > 0) {
        work_area = Rect{0, 0, window->width, window->height};
        return true;
    }
    // The first output entered, or the first output of all when the window shows on none.
    const Output* output = window->entered.empty() ? first_output() : window->entered.front();
    if (!output || output->mode_width <= 0) return false;
    // In the window's device pixels, which may differ from the output's at another scale.
    const std::int32_t output_scale120 = output->scale * SCALE_UNIT;
    // Example: a 3840-pixel mode at scale 2 is 1920 logical pixels, which at the window's scale
    // 180 is 2880 device pixels.
    work_area = Rect{
        0, 0, device_length(logical_length(output->mode_width, output_scale120), window->scale),
        device_length(logical_length(output->mode_height, output_scale120), window->scale)};
    return true;
}

Rect virtual_screen_rect() {
    Rect all;
    // Every output's rect starts at 0,0, so the union spans the widest and tallest mode.
    for (const auto& output : globals().outputs) all = unite(all, output_rect(output.get()));
    return all;
}

void set_fullscreen(WindowHandle handle, bool fullscreen) {
    if (!wayland::is_window(handle)) return;
    Window* window = of(handle);
    // A null output leaves the choice of output to the compositor.
    if (fullscreen)
        xdg_toplevel_set_fullscreen(window->toplevel, nullptr);
    else
        xdg_toplevel_unset_fullscreen(window->toplevel);
    wl_display_flush(globals().display);
}

void set_window_title(WindowHandle handle, const std::string& title) {
    // An unchanged title sends no request.
    if (!wayland::is_window(handle) || title == of(handle)->title) return;
    of(handle)->title = title;
    xdg_toplevel_set_title(of(handle)->toplevel, title.c_str());
    wl_display_flush(globals().display);
}

// A Wayland window shows nothing before its first frame: no class background is ever on it.
std::uint32_t untouched_background(WindowHandle) { return 0; }

}  // namespace platform::wayland
