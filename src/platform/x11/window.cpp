// Window class, creation, properties, showing, style and destruction.

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>

#include "platform/x11/connection.h"
#include "platform/x11/input_translate.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace {

// Classes in registration order. A pointer from find_class stays valid only until the next
// registration, since push_back may move the elements.
std::vector<WindowClass>& classes() {
    static std::vector<WindowClass> registered;
    return registered;
}

const WindowClass* find_class(const std::string& name) {
    for (const WindowClass& wc : classes()) {
        if (wc.name == name) return &wc;
    }
    return nullptr;
}

// StructureNotifyMask and PropertyChangeMask bring the mapping, geometry and property changes the
// state tracking needs.
constexpr long EVENT_MASK = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | StructureNotifyMask |
                            PropertyChangeMask | FocusChangeMask;

void set_title(const x11::Connection& c, Window xid, const std::string& title) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    XChangeProperty(c.display, xid, XA_WM_NAME, c.atoms.utf8_string, 8, PropModeReplace, bytes,
                    length);
    XChangeProperty(c.display, xid, c.atoms.net_wm_name, c.atoms.utf8_string, 8, PropModeReplace,
                    bytes, length);
}

// _NET_WM_ICON is a flat list of width, height, then size*size ARGB values per image, so a
// 16-pixel icon needs exactly 256. An image with another count or a non-positive size is skipped.
// When none is usable the property is left as it was.
void set_icons(const x11::Connection& c, Window xid, const std::vector<IconImage>& icons) {
    std::vector<long> data;  // format 32 properties are passed as longs
    for (const IconImage& icon : icons) {
        const std::size_t pixels = static_cast<std::size_t>(icon.size) * icon.size;
        if (icon.size <= 0 || icon.argb.size() != pixels) continue;
        data.push_back(icon.size);
        data.push_back(icon.size);
        data.insert(data.end(), icon.argb.begin(), icon.argb.end());
    }
    if (data.empty()) return;
    XChangeProperty(c.display, xid, c.atoms.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
}

// _MOTIF_WM_HINTS holds five longs: flags, functions, decorations, input mode, status. The flag
// makes only the decorations field count, with 1 for a frame and 0 for none.
void set_motif_decorations(const x11::Connection& c, Window xid, bool decorated) {
    constexpr long MWM_HINTS_DECORATIONS = 2;
    const long hints[5] = {MWM_HINTS_DECORATIONS, 0, decorated ? 1 : 0, 0, 0};
    XChangeProperty(c.display, xid, c.atoms.motif_wm_hints, c.atoms.motif_wm_hints, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
}

// A style lacking any one bit of WS_OVERLAPPEDWINDOW gets no decorations at all.
bool is_decorated(std::uint32_t style) {
    return (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW;
}

// Static gravity: positions we ask for are the client's, whatever frame the manager adds.
void set_size_hints(const x11::Connection& c, Window xid) {
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PWinGravity;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(c.display, xid, &hints);
}

// Everything the window manager reads on mapping, so create_window sets it before its own
// XMapWindow. res_name is fixed and res_class is the class name.
void set_properties(const x11::Connection& c, Window xid, const WindowClass& wc,
                    const std::string& title, std::uint32_t style) {
    XClassHint class_hint{const_cast<char*>("tavrel"), const_cast<char*>(wc.name.c_str())};
    XSetClassHint(c.display, xid, &class_hint);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(c.display, xid, &wm_hints);
    set_size_hints(c, xid);
    set_title(c, xid, title);
    // With WM_DELETE_WINDOW the close button arrives as a client message, not as a forced destroy.
    Atom protocols[] = {c.atoms.wm_delete_window};
    XSetWMProtocols(c.display, xid, protocols, 1);
    const long pid = getpid();
    XChangeProperty(c.display, xid, c.atoms.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    set_motif_decorations(c, xid, is_decorated(style));
}

}  // namespace

namespace x11 {

// Runs after every present but works once: the pointer is cleared after use, and the icon function
// is only called now, after the first picture.
void set_pending_icons(NativeWindow* window) {
    const Connection* c = connection_if_open();
    if (!c || !window->pending_icons) return;
    set_icons(*c, window->xid, window->pending_icons());
    window->pending_icons = nullptr;
    XFlush(c->display);
}


// Needs the connection, which connection() opens. A second registration of a known name keeps the
// first definition and still succeeds.
bool register_window_class(const WindowClass& window_class) {
    if (!x11::connection()) return false;
    if (!find_class(window_class.name)) classes().push_back(window_class);
    return true;
}

// The rectangle is the client area in root coordinates, e.g. {10,10,10,50} gives 1x40. A nonzero
// class background becomes the window's background pixel, and the window is mapped at once so the
// server fills it. Zero selects background None, and mapping waits for show_window.
WindowHandle create_window(const std::string& class_name, const std::string& title,
                           std::uint32_t style, Rect rect) {
    x11::Connection* c = x11::connection();
    const WindowClass* wc = find_class(class_name);
    if (!c || !wc) return nullptr;

    const int width = std::max(1, rect.right - rect.left);
    const int height = std::max(1, rect.bottom - rect.top);
    XSetWindowAttributes attributes{};
    // Without a class background nothing is erased: every paint covers the client area.
    attributes.background_pixmap = None;
    attributes.background_pixel = wc->background & x11::pixel_mask(*c);
    attributes.border_pixel = 0;
    attributes.colormap = c->colormap;
    attributes.event_mask = EVENT_MASK;
    const unsigned long background = wc->background ? CWBackPixel : CWBackPixmap;
    const Window xid = XCreateWindow(
        c->display, c->root, rect.left, rect.top, width, height, 0, c->depth, InputOutput,
        c->visual, background | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    if (!xid) return nullptr;
    set_properties(*c, xid, *wc, title, style);
    if (wc->background) {
        // The server (and a window manager) map and fill the window while we prepare the
        // first frame, which then needs to send only what it draws over the background.
        XMapWindow(c->display, xid);
        XFlush(c->display);
    }

    // all_windows owns the object until exit, and the raw pointer is the handle. It joins the live
    // set before show_window can deliver anything.
    auto window = std::make_unique<NativeWindow>();
    window->xid = xid;
    window->proc = wc->proc;
    window->pending_icons = wc->icons;
    window->origin = Point{rect.left, rect.top};
    window->width = width;
    window->height = height;
    window->gc = XCreateGC(c->display, xid, 0, nullptr);
    window->solid_background = wc->background != 0;
    window->untouched_pixel = wc->background;
    NativeWindow* handle = window.get();
    x11::all_windows().push_back(std::move(window));
    x11::add_live_window(handle);
    // The first show sends WM_SIZE to proc before create_window returns.
    if (style & WS_VISIBLE) x11::show_window(handle);
    return handle;
}

void set_window_user_data(WindowHandle window, void* data) {
    if (window) window->user_data = data;
}

void* window_user_data(WindowHandle window) { return window ? window->user_data : nullptr; }

// The destroying flag makes a nested call from WM_DESTROY return false. The window is unmapped
// first, and proc still gets WM_DESTROY while the handle is valid. After that, queued messages,
// capture, input state and the shared image are dropped before alive goes false and the X window
// and GC are freed. The NativeWindow stays in all_windows.
bool destroy_window(WindowHandle window) {
    if (!x11::is_window(window) || window->destroying) return false;
    window->destroying = true;
    // Windows hides a window before WM_DESTROY, whose handler may still wait for a copy.
    if (x11::Connection* c = x11::connection_if_open()) {
        XUnmapWindow(c->display, window->xid);
        XFlush(c->display);
    }
    x11::deliver(window, WM_DESTROY, 0, 0);
    x11::forget_window(window);
    x11::release_capture_of(window);
    x11::forget_input_of(window);
    x11::release_present(window);
    window->alive = false;
    if (x11::Connection* c = x11::connection_if_open()) {
        if (window->gc) XFreeGC(c->display, window->gc);
        XDestroyWindow(c->display, window->xid);
        XFlush(c->display);
    }
    window->gc = nullptr;
    return true;
}

void set_window_title(WindowHandle window, const std::string& title) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !window || !window->alive) return;
    set_title(*c, window->xid, title);
    XFlush(c->display);
}

// Only the first call readies the shared image at the current size and sends WM_SIZE, with the
// maximized kind if that was already read. Every call maps and marks a paint as due.
void show_window(WindowHandle window) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !window || !window->alive) return;
    const bool first = !window->shown;
    if (first) x11::prepare_present(window);
    XMapWindow(c->display, window->xid);
    XFlush(c->display);
    window->shown = true;
    window->paint_pending = true;
    if (first) {
        const WPARAM kind = window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        x11::deliver(window, WM_SIZE, kind, x11::pack_size(window->width, window->height));
    }
}

// Only decorations and showing follow the style, and clearing WS_VISIBLE does not hide. The new
// frame extents arrive later, and reapply_on_extents makes read_frame_extents refit the last
// set_window_pos rectangle then.
void set_window_style(WindowHandle window, std::uint32_t style) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !window || !window->alive) return;
    set_motif_decorations(*c, window->xid, is_decorated(style));
    window->reapply_on_extents = true;
    if ((style & WS_VISIBLE) && !window->shown) x11::show_window(window);
    XFlush(c->display);
}

}  // namespace x11
}  // namespace platform
