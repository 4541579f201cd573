// Settings and window-manager actions that headless tests play.

#include "platform/headless/state.h"

namespace platform::headless {

void set_monitors(std::vector<Rect> work_areas) { world().monitors = std::move(work_areas); }

void set_cursor(Point point) { world().cursor = point; }

// Setting the same DPI again sends nothing.
void set_dpi(unsigned dpi, std::optional<Rect> suggested_rect) {
    if (world().dpi == dpi) return;
    world().dpi = dpi;
    // As a display setting change does: every window hears of it. A copy of the list: a handler
    // may create or destroy windows.
    std::vector<WindowHandle> windows;
    for (const auto& held : world().windows) windows.push_back(held.get());
    for (WindowHandle window : windows) {
        // A window destroyed by an earlier window's handler is skipped.
        if (!is_window(window)) continue;
        const Rect suggested = suggested_rect.value_or(window->rect);
        // WM_DPICHANGED carries the DPI in both the high word and the low word: 144 gives
        // 0x00900090. The rectangle is a local that lives only for the duration of the call.
        deliver(window, WM_DPICHANGED, (WPARAM{dpi} << 16) | dpi,
                reinterpret_cast<LPARAM>(&suggested));
    }
}

int dpi_reads() { return world().dpi_reads; }

void set_key_down(int virtual_key, bool down) {
    if (down) {
        world().keys_down.insert(virtual_key);
    } else {
        world().keys_down.erase(virtual_key);
    }
}

void set_display_available(bool available) { world().display_available = available; }

// WM_SIZE is sent both on minimizing and on restoring. Restoring also marks a paint pending, so
// the next pump delivers WM_PAINT.
void set_minimized(WindowHandle window, bool minimized) {
    if (!is_window(window) || window->iconic == minimized) return;
    window->iconic = minimized;
    send_size(window);
    if (!minimized) window->paint_pending = true;
}

void set_maximized(WindowHandle window, bool maximized) {
    if (!is_window(window) || window->maximized == maximized) return;
    window->maximized = maximized;
    // Maximizing or restoring a minimized window only records the state and sends no WM_SIZE.
    if (!window->iconic) send_size(window);
}

Frame last_frame(WindowHandle window) {
    // Handles of earlier tests may be gone after reset(): only look at windows we still hold.
    for (const auto& held : world().windows) {
        if (held.get() == window) return window->frame;
    }
    return Frame{};
}

void on_present(std::function<void(WindowHandle)> observer) {
    world().on_present = std::move(observer);
}

bool is_shown(WindowHandle window) { return is_window(window) && window->shown; }

bool is_fullscreen(WindowHandle window) { return is_window(window) && window->fullscreen; }

std::string window_title(WindowHandle window) {
    return is_window(window) ? window->title : std::string();
}

WindowHandle capture() { return world().capture; }

// The queue and the live set are cleared under the mutex, because post_message reaches them from
// worker threads.
void reset() {
    World& w = world();
    {
        std::lock_guard lock(w.mutex);
        w.queue.clear();
        w.live.clear();
    }
    w.windows.clear();
    w.classes.clear();
    w.now_ms = 0;
    w.quit_code.reset();
    w.monitors = {Rect{0, 0, 1920, 1040}};
    w.cursor = Point{};
    w.dpi = 96;
    w.dpi_reads = 0;
    w.keys_down.clear();
    w.display_available = true;
    w.capture = nullptr;
    w.on_present = nullptr;
}

}  // namespace platform::headless
