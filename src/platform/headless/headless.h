#pragma once
// Test controls of the headless window backend: no display, messages are delivered only when
// the test pumps them, timers run on a virtual clock that only the test moves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace platform::headless {

// Dispatches everything queued in the order of the real loop (posted messages, paints of shown
// windows, due timers) until nothing is left; returns the number of messages dispatched.
int pump();
// Moves the virtual clock by ms, firing each timer at its due time (with a pump before each
// firing, as the real loop would run); returns the number of messages dispatched.
int advance_ms(std::int64_t ms);
std::int64_t now_ms();
// Blocks until a message has been posted (by a worker thread), at most timeout_ms of real time.
bool wait_posted(int timeout_ms);
// The exit code given to post_quit_message, if one was asked for and not yet taken by the loop.
std::optional<int> quit_code();

// SendMessage: calls the window procedure at once.
LRESULT send(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam);

// Work areas of the monitors (the monitors are taken to be the same size); default one 1920x1040.
void set_monitors(std::vector<Rect> work_areas);
void set_cursor(Point point);
// 0 plays a display that reports no DPI; default 96. A change sends WM_DPICHANGED to every
// window with `suggested` as the suggested rectangle, or else the window's own.
void set_dpi(unsigned dpi, std::optional<Rect> suggested = std::nullopt);
// How many times window_dpi was asked since reset (a real display answers with a round trip).
int dpi_reads();
void set_key_down(int virtual_key, bool down);
// Without a display register_window_class fails, as on a machine with no X server.
void set_display_available(bool available);
// The window manager minimizes / maximizes / restores the window: state and WM_SIZE as on X11.
void set_minimized(WindowHandle window, bool minimized);
void set_maximized(WindowHandle window, bool maximized);

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // BGRA, width * 4 per row
    int count = 0;                    // frames presented to the window so far
};
Frame last_frame(WindowHandle window);
// Called after every frame presented, to look at the program's state at that moment; an empty
// function stops it.
void on_present(std::function<void(WindowHandle)> observer);
bool timer_pending(WindowHandle window, std::uintptr_t id);
bool is_fullscreen(WindowHandle window);
bool is_shown(WindowHandle window);
std::string window_title(WindowHandle window);
// The window that holds the capture, or null.
WindowHandle capture();

// Forgets every window, class, message, timer and setting.
void reset();

}  // namespace platform::headless
