// Monitors and their work areas (XRandR, _NET_WORKAREA), the pointer position.

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/connection.h"
#include "platform/x11/monitor_pick.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace {

std::vector<Rect> monitor_rects(const x11::Connection& c) {
    std::vector<Rect> rects;
    if (c.has_randr15) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(c.display, c.root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                rects.push_back(Rect{m.x, m.y, m.x + m.width, m.y + m.height});
            }
            XRRFreeMonitors(monitors);
        }
    }
    if (rects.empty()) {
        rects.push_back(
            Rect{0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)});
    }
    return rects;
}

// The window manager's work area of the current desktop; empty when it sets none.
Rect net_work_area(const x11::Connection& c) {
    const std::vector<long> areas =
        x11::read_cardinals(c.root, c.atoms.net_workarea, XA_CARDINAL, 4 * 64);
    const std::vector<long> current =
        x11::read_cardinals(c.root, c.atoms.net_current_desktop, XA_CARDINAL, 1);
    std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current[0]);
    if ((desktop + 1) * 4 > areas.size()) desktop = 0;
    if (areas.size() < 4) return Rect{};
    const long* a = &areas[desktop * 4];
    return Rect{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]),
                static_cast<std::int32_t>(a[0] + a[2]), static_cast<std::int32_t>(a[1] + a[3])};
}

Rect work_area_of_monitor(const x11::Connection& c, const Rect& monitor) {
    const Rect work = net_work_area(c);
    if (is_empty(work)) return monitor;
    const Rect both = intersect(monitor, work);
    return is_empty(both) ? monitor : both;
}

}  // namespace

namespace x11 {

Rect monitor_rect_of(const Rect& rect) {
    Connection* c = connection();
    if (!c) return Rect{};
    const std::vector<Rect> monitors = monitor_rects(*c);
    return monitors[most_overlap(monitors, rect)];
}

bool monitor_work_area_at(Point screen_point, Rect& work_area) {
    x11::Connection* c = x11::connection();
    if (!c) return false;
    const std::vector<Rect> monitors = monitor_rects(*c);
    work_area = work_area_of_monitor(*c, monitors[x11::nearest_to_point(monitors, screen_point)]);
    return true;
}

bool monitor_work_area_of(WindowHandle window, Rect& work_area) {
    x11::Connection* c = x11::connection();
    Rect rect;
    if (!c || !x11::window_rect(window, rect)) return false;
    const std::vector<Rect> monitors = monitor_rects(*c);
    work_area = work_area_of_monitor(*c, monitors[x11::most_overlap(monitors, rect)]);
    return true;
}

Rect virtual_screen_rect() {
    x11::Connection* c = x11::connection();
    if (!c) return Rect{};
    return x11::bounding_box(monitor_rects(*c));
}

Point cursor_pos() {
    x11::Connection* c = x11::connection();
    if (!c) return Point{};
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(c->display, c->root, &root, &child, &root_x, &root_y, &x, &y, &mask))
        return Point{};
    return Point{root_x, root_y};
}

}  // namespace x11
}  // namespace platform
