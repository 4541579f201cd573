#pragma once
// The in-memory world of the headless backend.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/window.h"

namespace platform {
namespace headless {

struct Timer {
    std::uintptr_t id = 0;
    std::uint32_t ms = 0;
    std::int64_t due_ms = 0;  // virtual clock
};

}  // namespace headless

struct NativeWindow {
    WindowProc proc = nullptr;
    void* user_data = nullptr;
    Rect rect;  // no frame is simulated: outer and client rectangles are the same
    bool alive = true;
    bool destroying = false;
    bool shown = false;
    bool iconic = false;
    bool maximized = false;
    bool fullscreen = false;
    Rect rect_before_fullscreen;
    bool paint_pending = false;
    std::string title;
    std::vector<headless::Timer> timers;
    headless::Frame frame;
};

namespace headless {

struct Posted {
    WindowHandle window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

struct World {
    // Guarded by `mutex`: the part that worker threads reach through post_message.
    std::mutex mutex;
    std::condition_variable posted_cv;
    std::deque<Posted> queue;
    std::unordered_set<WindowHandle> live;

    // UI thread only.
    std::vector<std::unique_ptr<NativeWindow>> windows;
    std::vector<WindowClass> classes;
    std::int64_t now_ms = 0;
    std::optional<int> quit_code;
    std::vector<Rect> monitors{Rect{0, 0, 1920, 1040}};
    Point cursor;
    unsigned dpi = 96;
    int dpi_reads = 0;
    std::set<int> keys_down;
    bool display_available = true;
    WindowHandle capture = nullptr;
    std::function<void(WindowHandle)> on_present;
};

World& world();

LRESULT deliver(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam);
// Sends WM_SIZE with the current size and kind.
void send_size(WindowHandle window);

}  // namespace headless
}  // namespace platform
