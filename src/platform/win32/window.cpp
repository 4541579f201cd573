// Win32 windows of our classes: every message goes to the class's portable window procedure.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/win32/native_window.h"
#include "platform/win32/wide.h"

namespace platform {

// WM_DPICHANGED hands the portable procedure the system's suggested RECT as a Rect.
static_assert(sizeof(RECT) == sizeof(Rect) && offsetof(RECT, left) == offsetof(Rect, left) &&
              offsetof(RECT, top) == offsetof(Rect, top) &&
              offsetof(RECT, right) == offsetof(Rect, right) &&
              offsetof(RECT, bottom) == offsetof(Rect, bottom));

namespace {

// Window procedures by class name; classes are registered on the user-interface thread only.
std::map<std::wstring, WindowProc>& class_procs() {
    // Created on first use and keyed by the UTF-16 class name. register_window_class adds each
    // class once and create_window looks its procedure up here, so a class must be registered
    // before any window of it is made.
    static std::map<std::wstring, WindowProc> procs;
    return procs;
}

// A 32-bit icon of one image; null when the system refuses it.
HICON icon_from_image(const IconImage& image) {
    // Rejects a non-positive size or a pixel count other than size squared, for example 1000
    // pixels for size 32 instead of 1024. This keeps the memcpy below within the image.
    if (image.size <= 0 || image.argb.size() != std::size_t(image.size) * image.size) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.size;
    // A negative height gives a top-down bitmap, matching the image's rows.
    header.bV5Height = -image.size;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // With these masks a 0xAARRGGBB word is already in the bitmap's layout, so pixels copy
    // unchanged.
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour) return nullptr;
    std::memcpy(bits, image.argb.data(), image.argb.size() * 4);
    HBITMAP mask = CreateBitmap(image.size, image.size, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they are freed whether or not it succeeded.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

// The image closest to `size` pixels.
HICON icon_of_size(const std::vector<IconImage>& images, int size) {
    // Picks the smallest absolute size difference, and the earlier image wins ties. With images of
    // 16, 32 and 48 pixels and a wanted 20, 16 wins (difference 4 against 12). No images gives no
    // icon.
    const IconImage* best = nullptr;
    for (const IconImage& image : images)
        if (!best || std::abs(image.size - size) < std::abs(best->size - size)) best = &image;
    return best ? icon_from_image(*best) : nullptr;
}

// Every class registered here uses this procedure. WM_NCCREATE carries create_window's
// NativeWindow, so the window is bound to the HWND then; a message that finds no bound
// NativeWindow goes to DefWindowProcW.
LRESULT CALLBACK window_trampoline(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* window = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        window->hwnd.store(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window || !window->proc) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_PAINT) {
        // The portable procedure paints; validating the region here keeps WM_PAINT from
        // coming back at once.
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        const LRESULT result = window->proc(window, message, wparam, lparam);
        EndPaint(hwnd, &paint);
        return result;
    }
    const LRESULT result = window->proc(window, message, wparam, lparam);
    // WM_NCDESTROY is the last message. The HWND is unbound after the portable procedure has seen
    // it, so hwnd_of then returns null and the functions below pass a null HWND or return false.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->hwnd.store(nullptr);
    }
    return result;
}

// Null for a null handle and for one whose window is gone.
HWND hwnd_of(WindowHandle window) { return window ? window->hwnd.load() : nullptr; }

}  // namespace

bool register_window_class(const WindowClass& window_class) {
    const std::wstring name = win32::widen(window_class.name);
    // A name already registered returns true at once, keeping its first procedure and icons.
    if (class_procs().contains(name)) return true;
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    // CS_DBLCLKS: a second click within the double-click time arrives as WM_LBUTTONDBLCLK;
    // CS_HREDRAW | CS_VREDRAW: a resized window is painted whole.
    description.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    description.lpfnWndProc = window_trampoline;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The icons are drawn only at registration, in the system's large and small icon sizes.
    if (window_class.icons) {
        const std::vector<IconImage> icons = window_class.icons();
        description.hIcon = icon_of_size(icons, GetSystemMetrics(SM_CXICON));
        description.hIconSm = icon_of_size(icons, GetSystemMetrics(SM_CXSMICON));
    }
    description.lpszClassName = name.c_str();
    // A class the system already knows under this name counts as registered, and its procedure is
    // recorded.
    if (!RegisterClassExW(&description) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    class_procs()[name] = window_class.proc;
    return true;
}

WindowHandle create_window(const std::string& class_name, const std::string& title,
                           std::uint32_t style, Rect rect) {
    const auto found = class_procs().find(win32::widen(class_name));
    if (found == class_procs().end()) return nullptr;
    // Kept after the window is gone: a worker may still post to it, which must fail, not crash.
    auto* window = new NativeWindow;
    window->proc = found->second;
    // WS_VISIBLE is dropped so the window stays hidden until show_window. The rectangle becomes a
    // position plus width and height, and the NativeWindow is passed as the creation parameter
    // that the trampoline picks up.
    HWND hwnd = CreateWindowExW(0, found->first.c_str(), win32::widen(title).c_str(),
                                style & ~WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                                window);
    if (!hwnd) return nullptr;
    watch_display_profile(window);
    return window;
}

void set_window_user_data(WindowHandle window, void* data) { window->user_data = data; }
void* window_user_data(WindowHandle window) { return window ? window->user_data : nullptr; }

// DestroyWindow runs WM_DESTROY and WM_NCDESTROY through the trampoline before it returns, so the
// handle is unbound afterwards and a second call returns false.
bool destroy_window(WindowHandle window) {
    HWND hwnd = hwnd_of(window);
    return hwnd && DestroyWindow(hwnd);
}

bool is_window(WindowHandle window) {
    HWND hwnd = hwnd_of(window);
    return hwnd && IsWindow(hwnd);
}

void show_window(WindowHandle window) { ShowWindow(hwnd_of(window), SW_SHOW); }
void set_window_title(WindowHandle window, const std::string& title) {
    SetWindowTextW(hwnd_of(window), win32::widen(title).c_str());
}
void update_window(WindowHandle window) { UpdateWindow(hwnd_of(window)); }
// Marks the whole client area for repainting without erasing the background first.
void invalidate_window(WindowHandle window) { InvalidateRect(hwnd_of(window), nullptr, FALSE); }

LRESULT default_window_proc(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd_of(window), message, wparam, lparam);
}

void* native_handle(WindowHandle window) { return hwnd_of(window); }

void present_pixels(WindowHandle window, const std::uint8_t* bgra, int width, int height,
                    int stride, Rect) {
    // The whole frame: more than what changed is always right.
    HWND hwnd = hwnd_of(window);
    // Only tightly packed rows are drawn: width 800 needs stride 3200. Any other stride, a null
    // buffer or an empty size draws nothing.
    if (!hwnd || !bgra || width <= 0 || height <= 0 || stride != width * 4) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(hwnd);
    // Copies all rows to the client area's top-left corner.
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bgra, &info, DIB_RGB_COLORS);
    ReleaseDC(hwnd, dc);
}

void present_solid(WindowHandle window, int width, int height, std::uint32_t pixel) {
    HWND hwnd = hwnd_of(window);
    if (!hwnd || width <= 0 || height <= 0) return;
    // Bits 16-23, 8-15 and 0-7 of the pixel are red, green and blue. For example, 0xFF336699 gives
    // red 0x33, green 0x66 and blue 0x99, and RGB reorders them into a COLORREF.
    HBRUSH brush = CreateSolidBrush(RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
    HDC dc = GetDC(hwnd);
    const RECT whole{0, 0, width, height};
    FillRect(dc, &whole, brush);
    ReleaseDC(hwnd, dc);
    DeleteObject(brush);
}

// Nothing is shown before the first frame here.
std::uint32_t untouched_background(WindowHandle) { return 0; }

}  // namespace platform
