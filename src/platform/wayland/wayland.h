#pragma once
// The Wayland side of a WindowHandle and the calls the backend's files make to each other.

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_backend.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#ifdef TAVREL_WAYLAND_FRACTIONAL_SCALE
#include "fractional-scale-client-protocol.h"
#endif

namespace platform::wayland {

struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;  // the registry's
    std::int32_t scale = 1;
    std::int32_t mode_width = 0;  // device pixels
    std::int32_t mode_height = 0;
};

struct Timer {
    std::uintptr_t id = 0;
    std::uint32_t ms = 0;
    std::int64_t due_us = 0;  // platform::now_us() clock
};

// One shared-memory buffer of the window's frames.
struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint8_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0;
    int height = 0;
    bool busy = false;  // the compositor holds it
    Rect owed;          // where it differs from the newest frame
};

struct Window {
    WindowProc proc = nullptr;
    void* user_data = nullptr;
    bool alive = true;
    bool destroying = false;
    bool shown = false;
    bool configured = false;  // the first configure was acked
    bool paint_pending = false;
    bool immersive = false;  // WS_POPUP: maximized without decorations
    bool maximized = false;
    bool fullscreen = false;
    bool iconic = false;
    std::string title;
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wp_viewport* viewport = nullptr;
#ifdef TAVREL_WAYLAND_FRACTIONAL_SCALE
    wp_fractional_scale_v1* fractional = nullptr;
#endif
    std::int32_t scale = 120;       // device pixels per logical pixel, in 1/120
    bool fractional_scale = false;  // the compositor gives the scale itself
    std::vector<Output*> entered;
    int logical_width = 0;
    int logical_height = 0;
    int width = 0;  // device pixels
    int height = 0;
    int normal_width = 0;  // the size asked for the normal mode, device pixels
    int normal_height = 0;
    // The state the compositor last proposed, applied at its configure.
    int proposed_width = 0;
    int proposed_height = 0;
    bool proposed_maximized = false;
    bool proposed_fullscreen = false;
    std::vector<Timer> timers;
    std::vector<std::unique_ptr<Buffer>> buffers;
    Buffer* waiting = nullptr;  // filled, committed when the frame callback comes
    Rect waiting_damage;
    int shown_width = 0;  // of the buffer committed last
    int shown_height = 0;
    wl_callback* frame = nullptr;
    std::vector<IconImage> (*icons)() = nullptr;
};

inline Window* of(WindowHandle handle) { return reinterpret_cast<Window*>(handle); }
inline WindowHandle handle_of(Window* window) { return reinterpret_cast<WindowHandle>(window); }

struct Globals {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_seat* seat = nullptr;
    wl_data_device_manager* data_device_manager = nullptr;
    zxdg_decoration_manager_v1* decoration_manager = nullptr;
    wp_viewporter* viewporter = nullptr;
#ifdef TAVREL_WAYLAND_FRACTIONAL_SCALE
    wp_fractional_scale_manager_v1* fractional_scale_manager = nullptr;
#endif
    std::vector<std::unique_ptr<Output>> outputs;
};

// The one connection of the process; display is null when connect() failed.
Globals& globals();
bool connect();

// The seams (window.h, clipboard.h) on Wayland, and their table.
TAVREL_WINDOW_SEAM(TAVREL_DECLARE_SEAM)

// Sends a message to the window procedure (SendMessage).
LRESULT deliver(Window* window, UINT message, WPARAM wparam, LPARAM lparam);
std::vector<std::unique_ptr<Window>>& all_windows();
Window* find_window(wl_surface* surface);
// The live set that post_message checks from any thread.
void add_live_window(Window* window);
// Removes the window from the live set and drops its queued messages and timers.
void forget_window(Window* window);
// Makes the message loop look for work again; callable from any thread.
void wake_loop();

// The scale of the outputs a window shows on, or of the first output before it shows.
std::int32_t output_scale(const Window* window);
// A change of scale: new device size, WM_DPICHANGED and WM_SIZE.
void apply_scale(Window* window, std::int32_t scale);
void on_output_changed(Output* output);

// Input (input.cpp): the seat's keyboard and pointer; key repeat is a deadline of the loop.
void bind_seat_input(std::uint32_t capabilities);
std::int64_t key_repeat_due_us();  // 0 when no key repeats
void dispatch_key_repeat();
void forget_input_of(Window* window);
// The serial of the newest input event, which the clipboard's selection needs.
std::uint32_t input_serial();

// Frames (present.cpp).
void commit_waiting_frame(Window* window);
void release_buffers(Window* window);

// Clipboard (clipboard.cpp).
void bind_data_device();
void stop_clipboard_writers();

}  // namespace platform::wayland
