#pragma once
// The X11 side of a WindowHandle and the calls the backend's files make to each other.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window_backend.h"

namespace platform {
namespace x11 {

struct Timer {
    std::uintptr_t id = 0;
    std::uint32_t ms = 0;
    std::int64_t due_us = 0;  // platform::now_us() clock
};

// Shared-memory image of the window size, reused between frames.
struct ShmImage {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool presented = false;  // a frame has gone through it
    int rows_read = 0;       // the server has touched every page of the rows above
};

}  // namespace x11

struct NativeWindow {
    Window xid = 0;
    WindowProc proc = nullptr;
    void* user_data = nullptr;
    bool alive = true;  // UI thread's view; post_message checks the live set instead
    bool destroying = false;
    bool shown = false;  // show_window was called
    bool unmapped_by_wm = false;
    bool net_hidden = false;
    bool wm_iconic = false;
    bool iconic = false;  // the combined minimized state last reported with WM_SIZE
    bool maximized = false;
    bool fullscreen = false;       // as last asked for with set_fullscreen
    Rect outer_before_fullscreen;  // given back when no window manager does it
    bool paint_pending = false;
    bool reapply_on_extents = false;  // decorations changed: fit the outer rectangle again
    Point origin;                     // client origin, root coordinates
    int width = 0;
    int height = 0;
    Rect extents;       // frame sizes: left, top, right, bottom
    Rect wanted_outer;  // last rectangle given to set_window_pos
    bool has_wanted_outer = false;
    unsigned long configure_serial = 0;  // ConfigureNotify older than our last request is stale
    std::vector<x11::Timer> timers;
    GC gc = nullptr;
    x11::ShmImage shm;
    bool solid_background = false;  // the server fills the window with one colour
    std::uint32_t untouched_pixel = 0;  // the class background, until the first frame
    std::vector<IconImage> (*pending_icons)() = nullptr;  // set after the first picture
};

namespace x11 {

// The window and clipboard seams on X11, and their table.
TAVREL_WINDOW_SEAM(TAVREL_DECLARE_SEAM)
extern const WindowBackend backend;

// Sends a message to the window procedure (SendMessage).
LRESULT deliver(NativeWindow* window, UINT message, WPARAM wparam, LPARAM lparam);
// The live window with this X id; null for none.
NativeWindow* find_window(Window xid);
// Every window created so far, dead ones included (they stay until exit so stale handles never
// alias).
std::vector<std::unique_ptr<NativeWindow>>& all_windows();

// Sets the window's icons if they still wait for its first picture.
void set_pending_icons(NativeWindow* window);

// Translates one X event into window messages.
void handle_event(XEvent& event);

// Keyboard and mouse events (input.cpp).
void handle_key(NativeWindow* window, XKeyEvent& event);
void handle_button(NativeWindow* window, const XButtonEvent& event);
void handle_motion(NativeWindow* window, XMotionEvent& event);
void handle_focus_out();

// Updates the cached geometry and sends WM_MOVE / WM_SIZE for what changed.
void update_geometry(NativeWindow* window, Point origin, int width, int height);
// Sends the WM_SIZE that a change of the minimized or maximized state calls for.
void update_show_state(NativeWindow* window);
// Reads _NET_WM_STATE / WM_STATE / _NET_FRAME_EXTENTS into the window.
void read_net_wm_state(NativeWindow* window);
void read_wm_state(NativeWindow* window);
void read_frame_extents(NativeWindow* window);
// Moves and sizes the frame so that the outer rectangle is `outer`.
void place_outer(NativeWindow* window, Rect outer);
// The whole monitor that shares the most with the rectangle (XRandR); the screen without it.
Rect monitor_rect_of(const Rect& rect);

// Makes the message loop look for work again; callable from any thread.
void wake_loop();
// The live set that post_message checks from any thread.
void add_live_window(NativeWindow* window);
// Removes the window from the live set and drops its queued messages and timers.
void forget_window(NativeWindow* window);
// Readies the shared image of the window size before the first frame needs it.
void prepare_present(NativeWindow* window);
// Has the server read the next band of a presented window's shared image, off the path of the
// frames that need it; false when there is none to read.
bool read_present_band();
void release_present(NativeWindow* window);
void release_capture_of(NativeWindow* window);
void forget_input_of(NativeWindow* window);

}  // namespace x11
}  // namespace platform
