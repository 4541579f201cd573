// Monitors, work areas, window rectangles, styles and DPI.

#include "platform/win32/native_window.h"

namespace platform {

namespace {

// A null handle or a destroyed window gives a null HWND, and the Win32 calls that receive it then
// fail.
HWND hwnd_of(WindowHandle window) { return window ? window->hwnd.load() : nullptr; }

Rect rect_of(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

bool work_area_of(HMONITOR monitor, Rect& work_area) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    work_area = rect_of(info.rcWork);
    return true;
}

}  // namespace

Point cursor_pos() {
    POINT point{};
    GetCursorPos(&point);
    return {point.x, point.y};
}

Point screen_to_client(WindowHandle window, Point screen_point) {
    POINT point{screen_point.x, screen_point.y};
    ScreenToClient(hwnd_of(window), &point);
    return {point.x, point.y};
}

bool monitor_work_area_at(Point screen_point, Rect& work_area) {
    // The nearest monitor is used, so a point outside every screen still gets a work area.
    return work_area_of(MonitorFromPoint({screen_point.x, screen_point.y}, MONITOR_DEFAULTTONEAREST),
                        work_area);
}

bool monitor_work_area_of(WindowHandle window, Rect& work_area) {
    return work_area_of(MonitorFromWindow(hwnd_of(window), MONITOR_DEFAULTTONEAREST), work_area);
}

Rect virtual_screen_rect() {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    // The virtual screen spans all monitors, so left and top can be negative. For example, a
    // 1920-wide monitor left of a 1920-wide primary gives -1920..1920.
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
            top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

bool window_rect(WindowHandle window, Rect& rect) {
    RECT r{};
    if (!GetWindowRect(hwnd_of(window), &r)) return false;
    rect = rect_of(r);
    return true;
}

void client_size(WindowHandle window, int& width, int& height) {
    RECT r{};
    GetClientRect(hwnd_of(window), &r);
    // The client rectangle always starts at 0,0, so the width is simply right minus left.
    width = r.right - r.left;
    height = r.bottom - r.top;
}

void set_window_pos(WindowHandle window, Rect rect) {
    // SWP_FRAMECHANGED makes a style set earlier by set_window_style take effect along with the
    // new position.
    SetWindowPos(hwnd_of(window), nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void set_window_style(WindowHandle window, std::uint32_t style) {
    SetWindowLongPtrW(hwnd_of(window), GWL_STYLE, static_cast<LONG_PTR>(style));
}

bool is_zoomed(WindowHandle window) { return IsZoomed(hwnd_of(window)); }
bool is_iconic(WindowHandle window) { return IsIconic(hwnd_of(window)); }

void unmaximize(WindowHandle window) {
    HWND hwnd = hwnd_of(window);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(hwnd, &placement)) return;
    RECT r{};
    GetWindowRect(hwnd, &r);
    // Showing the current rectangle as the normal position keeps the window where it is while
    // leaving the maximized state. Clearing WPF_RESTORETOMAXIMIZED stops a later restore from a
    // minimised state from maximizing it again.
    placement.showCmd = SW_SHOWNOACTIVATE;
    placement.flags &= ~WPF_RESTORETOMAXIMIZED;
    placement.rcNormalPosition = r;
    SetWindowPlacement(hwnd, &placement);
}

// The popup over the monitor's whole rectangle, taskbar included; the style and placement from
// before are given back, a maximized framed window coming back maximized.
void set_fullscreen(WindowHandle window, bool fullscreen) {
    HWND hwnd = hwnd_of(window);
    // Asking for the state the window is already in changes nothing, so the saved style and
    // placement are never overwritten by fullscreen ones.
    if (!hwnd || window->fullscreen == fullscreen) return;
    if (!fullscreen) {
        window->fullscreen = false;
        // The style is restored before the placement, and SWP_FRAMECHANGED then recomputes the
        // frame for that style.
        SetWindowLongPtrW(hwnd, GWL_STYLE, window->style_before_fullscreen);
        SetWindowPlacement(hwnd, &window->placement_before_fullscreen);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        return;
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // If either query fails, nothing is changed and the window stays out of fullscreen.
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info) ||
        !GetWindowPlacement(hwnd, &placement)) {
        return;
    }
    window->fullscreen = true;
    window->placement_before_fullscreen = placement;
    window->style_before_fullscreen = GetWindowLongPtrW(hwnd, GWL_STYLE);
    // Removes the caption, border, system menu and sizing boxes of WS_OVERLAPPEDWINDOW and adds
    // WS_POPUP; other bits, such as WS_VISIBLE, are kept.
    SetWindowLongPtrW(
        hwnd, GWL_STYLE,
        (window->style_before_fullscreen & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) |
            static_cast<LONG_PTR>(WS_POPUP));
    const RECT& m = info.rcMonitor;
    // rcMonitor, not rcWork, so the popup also covers the taskbar.
    SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

unsigned window_dpi(WindowHandle window) {
    // GetDpiForWindow exists from Windows 10 1607 on; older systems report no DPI.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // The function is looked up once per process; when it is absent, 0 is returned for every
    // window.
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return get_dpi ? get_dpi(hwnd_of(window)) : 0;
}

}  // namespace platform
