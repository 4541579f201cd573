/*
 * Lists the window and clipboard seam functions once, in the X-macro TAVREL_WINDOW_SEAM. Each row
 * gives a function's return type, name, parameter list and the argument list that forwards a call.
 * Applying the macro with different row macros produces, from that single list, the WindowBackend
 * table of function pointers, each backend's declarations of its own versions, and the entries of
 * a backend's table, so all three keep the same order and signatures. A backend must define
 * TAVREL_SEAM_OF as its namespace before expanding TAVREL_SEAM_ENTRY.
 */
#pragma once
// One viewer binary holds more than one window backend (X11, Wayland): each fills a table of the
// window and clipboard seams' functions, and the seam functions call through the table picked
// once at start (platform/backend).

#include "platform/clipboard.h"
#include "platform/window.h"

// F(return type, name, parameters, arguments passed on) for every function of the two seams.
#define TAVREL_WINDOW_SEAM(F)                                                                     \
    F(bool, init_ui_thread, (), ())                                                               \
    F(void, end_ui_thread, (), ())                                                                \
    F(bool, register_window_class, (const WindowClass& window_class), (window_class))             \
    F(WindowHandle, create_window,                                                                \
      (const std::string& class_name, const std::string& title, std::uint32_t style, Rect rect),  \
      (class_name, title, style, rect))                                                           \
    F(void, set_window_user_data, (WindowHandle window, void* data), (window, data))              \
    F(void*, window_user_data, (WindowHandle window), (window))                                   \
    F(bool, destroy_window, (WindowHandle window), (window))                                      \
    F(bool, is_window, (WindowHandle window), (window))                                           \
    F(void, show_window, (WindowHandle window), (window))                                         \
    F(void, update_window, (WindowHandle window), (window))                                       \
    F(void, invalidate_window, (WindowHandle window), (window))                                   \
    F(LRESULT, default_window_proc,                                                               \
      (WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam),                          \
      (window, message, wparam, lparam))                                                          \
    F(int, run_message_loop, (), ())                                                              \
    F(void, post_quit_message, (int exit_code), (exit_code))                                      \
    F(bool, post_message, (WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam),      \
      (window, message, wparam, lparam))                                                          \
    F(void, set_timer, (WindowHandle window, std::uintptr_t id, std::uint32_t ms),                \
      (window, id, ms))                                                                           \
    F(void, kill_timer, (WindowHandle window, std::uintptr_t id), (window, id))                   \
    F(void, set_capture, (WindowHandle window), (window))                                         \
    F(void, release_capture, (), ())                                                              \
    F(bool, key_is_down, (int virtual_key), (virtual_key))                                        \
    F(Point, cursor_pos, (), ())                                                                  \
    F(Point, screen_to_client, (WindowHandle window, Point screen_point), (window, screen_point)) \
    F(bool, monitor_work_area_at, (Point screen_point, Rect & work_area),                         \
      (screen_point, work_area))                                                                  \
    F(bool, monitor_work_area_of, (WindowHandle window, Rect & work_area), (window, work_area))   \
    F(Rect, virtual_screen_rect, (), ())                                                          \
    F(bool, window_rect, (WindowHandle window, Rect & rect), (window, rect))                      \
    F(void, client_size, (WindowHandle window, int& width, int& height), (window, width, height)) \
    F(void, set_window_pos, (WindowHandle window, Rect rect), (window, rect))                     \
    F(void, set_window_style, (WindowHandle window, std::uint32_t style), (window, style))        \
    F(bool, is_zoomed, (WindowHandle window), (window))                                           \
    F(bool, is_iconic, (WindowHandle window), (window))                                           \
    F(void, unmaximize, (WindowHandle window), (window))                                          \
    F(unsigned, window_dpi, (WindowHandle window), (window))                                      \
    F(std::vector<std::uint8_t>, display_colour_profile, (), ())                                  \
    F(void*, native_handle, (WindowHandle window), (window))                                      \
    F(void, present_pixels,                                                                       \
      (WindowHandle window, const std::uint8_t* bgra, int width, int height, int stride,          \
       Rect changed),                                                                             \
      (window, bgra, width, height, stride, changed))                                             \
    F(void, present_solid, (WindowHandle window, int width, int height, std::uint32_t pixel),     \
      (window, width, height, pixel))                                                             \
    F(std::uint32_t, untouched_background, (WindowHandle window), (window))                       \
    F(void, set_fullscreen, (WindowHandle window, bool fullscreen), (window, fullscreen))         \
    F(void, set_window_title, (WindowHandle window, const std::string& title), (window, title))   \
    F(ClipboardResult, set_clipboard, (WindowHandle window, ClipboardContent content),            \
      (window, std::move(content)))                                                               \
    F(ClipboardHandover, hand_over_clipboard, (), ())

namespace platform {

// Turns one row into a function-pointer member named after the seam function. For example, the
// is_window row becomes bool (*is_window)(WindowHandle window); the arguments column is ignored
// here.
#define TAVREL_SEAM_POINTER(result, name, parameters, arguments) result(*name) parameters;
// One backend's whole seam, filled by aggregate initialization. The name comes first, then every
// seam function's pointer in row order, so a table built with TAVREL_SEAM_ENTRY lines up with it
// entry by entry.
struct WindowBackend {
    // Being the first member, the name is the first value in a backend's initializer, ahead of the
    // function entries.
    const char* name;  // as the timing log says it: "x11", "wayland"
    // Adding a row to TAVREL_WINDOW_SEAM adds a member here and a slot in every backend's table.
    // Each backend then needs its own function of that name and signature for its table to compile
    // as before.
    TAVREL_WINDOW_SEAM(TAVREL_SEAM_POINTER)
};
#undef TAVREL_SEAM_POINTER

}  // namespace platform

// Declares a backend's own versions of the seam functions, inside its namespace.
#define TAVREL_DECLARE_SEAM(result, name, parameters, arguments) result name parameters;
// One row of a backend's table: `&backend::name,`; the namespace is named by TAVREL_SEAM_OF.
#define TAVREL_SEAM_ENTRY(result, name, parameters, arguments) &TAVREL_SEAM_OF::name,
