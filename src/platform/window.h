#pragma once
// Window seam: one top-level window, its message queue and timers, spoken in the
// Win32 message vocabulary so that the window procedure and input mapping are portable.
// Implemented by platform/x11 (the real display) and platform/headless (tests).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct NativeWindow;
using WindowHandle = NativeWindow*;

using UINT = std::uint32_t;
using WPARAM = std::uint64_t;  // carries request ids in full 64 bits
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Messages (Win32 values).
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_DPICHANGED = 0x02E0;
constexpr UINT WM_APP = 0x8000;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Mouse key flags in wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;

// Virtual keys.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_NUMPAD1 = 0x61;
constexpr int VK_F1 = 0x70;
constexpr int VK_F10 = 0x79;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;

// Non-client hit test.
constexpr WPARAM HTCAPTION = 2;

// Window styles.
constexpr std::uint32_t WS_POPUP = 0x80000000u;
constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000u;

constexpr std::int32_t WHEEL_DELTA = 120;

// MAKELPARAM of two coordinates, each kept as a signed 16-bit word.
inline LPARAM pack_point(int x, int y) {
    const auto lo = static_cast<std::uint32_t>(static_cast<std::uint16_t>(x));
    const auto hi = static_cast<std::uint32_t>(static_cast<std::uint16_t>(y));
    return static_cast<LPARAM>(lo | (hi << 16));
}

// lParam of WM_SIZE: the same two words, which the receiver reads as unsigned.
inline LPARAM pack_size(int width, int height) { return pack_point(width, height); }

using WindowProc = LRESULT (*)(WindowHandle, UINT, WPARAM, LPARAM);

// One square icon image, pixels as 0xAARRGGBB (straight alpha), rows top to bottom.
struct IconImage {
    int size = 0;
    std::vector<std::uint32_t> argb;
};

struct WindowClass {
    std::string name;
    WindowProc proc = nullptr;
    // Draws the icons when the backend needs them; X11 asks only once the window shows its
    // first picture, since they are a third of a megabyte through the display's socket.
    std::vector<IconImage> (*icons)() = nullptr;
    // The colour (a BGRA pixel read as a native 32-bit word, opaque) a window of the class
    // shows before its first frame; 0 for none. X11 maps such a window as soon as it is made,
    // so the server shows it while the first picture is still being prepared.
    std::uint32_t background = 0;
};

// Prepares the user-interface thread: DPI awareness and COM on Windows. False when that fails.
bool init_ui_thread();
// Undoes init_ui_thread, before the App's members are released.
void end_ui_thread();

// The window system in use, for the timing log: "x11", "wayland", "win32", "headless".
const char* window_system();

// True when registered now or already registered; false when the display is unusable.
bool register_window_class(const WindowClass& window_class);
// A hidden window of a registered class; null on failure. The window stays until destroy_window.
WindowHandle create_window(const std::string& class_name, const std::string& title,
                           std::uint32_t style, Rect rect);
void set_window_user_data(WindowHandle window, void* data);
void* window_user_data(WindowHandle window);
// Sends WM_DESTROY synchronously, then the handle is dead; false for a dead handle.
bool destroy_window(WindowHandle window);
bool is_window(WindowHandle window);

void show_window(WindowHandle window);
// The title the desktop shows for the window (taskbar, window list, frame), UTF-8.
void set_window_title(WindowHandle window, const std::string& title);
// Delivers a pending WM_PAINT synchronously, as UpdateWindow does.
void update_window(WindowHandle window);
void invalidate_window(WindowHandle window);
// DefWindowProc: WM_CLOSE destroys the window; everything else answers 0.
LRESULT default_window_proc(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam);

// Pumps messages until post_quit_message; returns its exit code.
int run_message_loop();
void post_quit_message(int exit_code);
// Thread-safe; false when the window no longer exists.
bool post_message(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam);

// A timer with the same id on the same window replaces the earlier one.
void set_timer(WindowHandle window, std::uintptr_t id, std::uint32_t ms);
void kill_timer(WindowHandle window, std::uintptr_t id);

void set_capture(WindowHandle window);
void release_capture();
// GetKeyState: true while the key is down (only the modifiers VK_SHIFT, VK_CONTROL, VK_MENU).
bool key_is_down(int virtual_key);

Point cursor_pos();
Point screen_to_client(WindowHandle window, Point screen_point);
// Work area of the monitor nearest to the point / to the window; false when unknown.
bool monitor_work_area_at(Point screen_point, Rect& work_area);
bool monitor_work_area_of(WindowHandle window, Rect& work_area);
// Bounding rectangle of all monitors.
Rect virtual_screen_rect();

// Outer rectangle including the frame, in screen coordinates.
bool window_rect(WindowHandle window, Rect& rect);
void client_size(WindowHandle window, int& width, int& height);
void set_window_pos(WindowHandle window, Rect rect);
void set_window_style(WindowHandle window, std::uint32_t style);
bool is_zoomed(WindowHandle window);
bool is_iconic(WindowHandle window);
// Leaves the maximized state (and a restore-to-maximized) without moving the window.
void unmaximize(WindowHandle window);
// Covers the whole monitor of the window, panels included, without a frame; false gives back the
// style and rectangle the window had before.
void set_fullscreen(WindowHandle window, bool fullscreen);
// Dots per inch of the window's screen; 0 when it cannot be read.
unsigned window_dpi(WindowHandle window);
// The ICC profile a colour manager gave the display (on X11 the root window's _ICC_PROFILE);
// empty when none is set or there is no display. Windows hear WM_DISPLAYCHANGE when it may have
// changed.
std::vector<std::uint8_t> display_colour_profile();

// The system's own window (an HWND on Windows); null where frames go through present_pixels.
void* native_handle(WindowHandle window);

// Shows a finished frame: BGRA premultiplied rows, top to bottom, covering the client area.
// Only the `changed` part needs to reach the screen: the rest of it shows these pixels already.
void present_pixels(WindowHandle window, const std::uint8_t* bgra, int width, int height,
                    int stride, Rect changed);
// Shows a frame of one opaque colour (a BGRA pixel read as a native 32-bit word) without
// sending pixels; the window keeps showing it until the next frame.
void present_solid(WindowHandle window, int width, int height, std::uint32_t pixel);
// The pixel the window is known to show everywhere, when the backend filled it with its class
// background and no frame has been presented since; 0 when unknown.
std::uint32_t untouched_background(WindowHandle window);

}  // namespace platform
