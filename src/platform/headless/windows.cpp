// Headless windows: creation, placement, state, input state, monitors and presented frames.

#include <cstring>

#include "platform/headless/state.h"
#include "platform/rect_math.h"
#include "platform/x11/monitor_pick.h"

namespace platform {

namespace headless {

LRESULT deliver(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!window || !window->alive || !window->proc) return 0;
    return window->proc(window, message, wparam, lparam);
}

void send_size(WindowHandle window) {
    if (window->iconic) {
        deliver(window, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    deliver(window, WM_SIZE, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
            pack_size(window->rect.right - window->rect.left,
                           window->rect.bottom - window->rect.top));
}

namespace {

const WindowClass* find_class(const std::string& name) {
    for (const WindowClass& wc : world().classes) {
        if (wc.name == name) return &wc;
    }
    return nullptr;
}

}  // namespace
}  // namespace headless

bool register_window_class(const WindowClass& window_class) {
    headless::World& w = headless::world();
    if (!w.display_available) return false;
    if (!headless::find_class(window_class.name)) w.classes.push_back(window_class);
    return true;
}

WindowHandle create_window(const std::string& class_name, const std::string& title,
                           std::uint32_t style, Rect rect) {
    headless::World& w = headless::world();
    const WindowClass* wc = headless::find_class(class_name);
    if (!w.display_available || !wc) return nullptr;
    auto window = std::make_unique<NativeWindow>();
    window->proc = wc->proc;
    window->rect = rect;
    window->title = title;
    NativeWindow* handle = window.get();
    w.windows.push_back(std::move(window));
    {
        std::lock_guard lock(w.mutex);
        w.live.insert(handle);
    }
    if (style & WS_VISIBLE) show_window(handle);
    return handle;
}

void set_window_user_data(WindowHandle window, void* data) {
    if (window) window->user_data = data;
}

void* window_user_data(WindowHandle window) { return window ? window->user_data : nullptr; }

bool destroy_window(WindowHandle window) {
    if (!is_window(window) || window->destroying) return false;
    window->destroying = true;
    headless::deliver(window, WM_DESTROY, 0, 0);
    headless::World& w = headless::world();
    {
        std::lock_guard lock(w.mutex);
        w.live.erase(window);
        std::erase_if(w.queue, [window](const headless::Posted& p) { return p.window == window; });
    }
    window->timers.clear();
    window->alive = false;
    if (w.capture == window) w.capture = nullptr;
    return true;
}

bool is_window(WindowHandle window) {
    headless::World& w = headless::world();
    std::lock_guard lock(w.mutex);
    return window && w.live.count(window) != 0;
}

void show_window(WindowHandle window) {
    if (!is_window(window)) return;
    const bool first = !window->shown;
    window->shown = true;
    window->paint_pending = true;
    if (first) headless::send_size(window);
}

void set_window_title(WindowHandle window, const std::string& title) {
    if (is_window(window)) window->title = title;
}

void invalidate_window(WindowHandle window) {
    if (is_window(window)) window->paint_pending = true;
}

void update_window(WindowHandle window) {
    if (!is_window(window) || !window->paint_pending) return;
    window->paint_pending = false;
    headless::deliver(window, WM_PAINT, 0, 0);
}

LRESULT default_window_proc(WindowHandle window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) destroy_window(window);
    return 0;
}

void set_capture(WindowHandle window) {
    if (is_window(window)) headless::world().capture = window;
}

void release_capture() { headless::world().capture = nullptr; }

bool key_is_down(int virtual_key) { return headless::world().keys_down.count(virtual_key) != 0; }

Point cursor_pos() { return headless::world().cursor; }

Point screen_to_client(WindowHandle window, Point screen_point) {
    if (!is_window(window)) return screen_point;
    return Point{screen_point.x - window->rect.left, screen_point.y - window->rect.top};
}

bool monitor_work_area_at(Point screen_point, Rect& work_area) {
    const auto& monitors = headless::world().monitors;
    const int i = x11::nearest_to_point(monitors, screen_point);
    if (i < 0) return false;
    work_area = monitors[i];
    return true;
}

bool monitor_work_area_of(WindowHandle window, Rect& work_area) {
    const auto& monitors = headless::world().monitors;
    if (!is_window(window)) return false;
    const int i = x11::most_overlap(monitors, window->rect);
    if (i < 0) return false;
    work_area = monitors[i];
    return true;
}

Rect virtual_screen_rect() { return x11::bounding_box(headless::world().monitors); }

bool window_rect(WindowHandle window, Rect& rect) {
    if (!is_window(window)) return false;
    rect = window->rect;
    return true;
}

void client_size(WindowHandle window, int& width, int& height) {
    width = 0;
    height = 0;
    if (!is_window(window) || window->iconic) return;
    width = window->rect.right - window->rect.left;
    height = window->rect.bottom - window->rect.top;
}

// Like SetWindowPos: WM_MOVE and WM_SIZE are sent before it returns.
void set_window_pos(WindowHandle window, Rect rect) {
    if (!is_window(window)) return;
    const Rect old = window->rect;
    window->rect = rect;
    if (window->iconic) return;
    if (rect.left != old.left || rect.top != old.top) {
        headless::deliver(window, WM_MOVE, 0, pack_point(rect.left, rect.top));
    }
    if (rect.right - rect.left != old.right - old.left ||
        rect.bottom - rect.top != old.bottom - old.top) {
        headless::send_size(window);
    }
}

void set_window_style(WindowHandle window, std::uint32_t style) {
    if (is_window(window) && (style & WS_VISIBLE) && !window->shown) show_window(window);
}

bool is_zoomed(WindowHandle window) { return is_window(window) && window->maximized; }

bool is_iconic(WindowHandle window) { return is_window(window) && window->iconic; }

void unmaximize(WindowHandle window) {
    if (is_window(window)) window->maximized = false;
}

// The monitors here have no panels: the whole monitor is its work area.
void set_fullscreen(WindowHandle window, bool fullscreen) {
    if (!is_window(window) || window->fullscreen == fullscreen) return;
    window->fullscreen = fullscreen;
    if (!fullscreen) {
        set_window_pos(window, window->rect_before_fullscreen);
        return;
    }
    window->rect_before_fullscreen = window->rect;
    Rect monitor;
    if (monitor_work_area_of(window, monitor)) set_window_pos(window, monitor);
}

unsigned window_dpi(WindowHandle window) {
    if (!is_window(window)) return 0;
    ++headless::world().dpi_reads;
    return headless::world().dpi;
}

// No colour manager here: sRGB.
std::vector<std::uint8_t> display_colour_profile() { return {}; }

void present_pixels(WindowHandle window, const std::uint8_t* bgra, int width, int height,
                    int stride, Rect changed) {
    if (!is_window(window) || !bgra || width <= 0 || height <= 0 || stride < width * 4) return;
    headless::Frame& frame = window->frame;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // Only the changed part reaches the window: a frame that relied on pixels the window does
    // not show shows up wrong here as it would on screen.
    const Rect part = intersect(changed, {0, 0, width, height});
    if (frame.width != width || frame.height != height) {
        frame.width = width;
        frame.height = height;
        frame.bytes.assign(row * height, 0);
    }
    for (int y = part.top; y < part.bottom; ++y) {
        const std::size_t column = static_cast<std::size_t>(part.left) * 4;
        std::memcpy(frame.bytes.data() + row * y + column,
                    bgra + static_cast<std::ptrdiff_t>(stride) * y + column,
                    static_cast<std::size_t>(part.right - part.left) * 4);
    }
    ++frame.count;
    if (headless::world().on_present) headless::world().on_present(window);
}

void present_solid(WindowHandle window, int width, int height, std::uint32_t pixel) {
    if (!is_window(window) || width <= 0 || height <= 0) return;
    headless::Frame& frame = window->frame;
    frame.width = width;
    frame.height = height;
    frame.bytes.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < frame.bytes.size(); i += 4) std::memcpy(&frame.bytes[i], &pixel, 4);
    ++frame.count;
    if (headless::world().on_present) headless::world().on_present(window);
}

// Nothing is shown before the first frame here.
std::uint32_t untouched_background(WindowHandle) { return 0; }

}  // namespace platform
