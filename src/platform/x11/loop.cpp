// Message queue, timers, paints and the message loop.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "platform/system.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace {

struct Posted {
    WindowHandle window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// Shared with worker threads: everything here is guarded by `mutex`.
struct Queue {
    std::mutex mutex;
    std::deque<Posted> messages;
    std::unordered_set<WindowHandle> live;
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

Queue& queue() {
    static Queue q;
    return q;
}

bool g_quit = false;
int g_quit_code = 0;

bool dispatch_posted() {
    Posted p{};
    {
        Queue& q = queue();
        std::lock_guard lock(q.mutex);
        if (q.messages.empty()) return false;
        p = q.messages.front();
        q.messages.pop_front();
    }
    if (is_window(p.window)) x11::deliver(p.window, p.message, p.wparam, p.lparam);
    return true;
}

bool dispatch_x_event() {
    x11::Connection* c = x11::connection_if_open();
    if (!c || XPending(c->display) == 0) return false;
    XEvent event;
    XNextEvent(c->display, &event);
    x11::handle_event(event);
    return true;
}

bool dispatch_paint() {
    for (auto& w : x11::all_windows()) {
        if (w->alive && w->shown && w->paint_pending) {
            w->paint_pending = false;
            x11::deliver(w.get(), WM_PAINT, 0, 0);
            return true;
        }
    }
    return false;
}

// The earliest timer of any live window; null when none is set.
std::pair<NativeWindow*, x11::Timer*> earliest_timer() {
    std::pair<NativeWindow*, x11::Timer*> best{nullptr, nullptr};
    for (auto& w : x11::all_windows()) {
        if (!w->alive) continue;
        for (x11::Timer& t : w->timers) {
            if (!best.second || t.due_us < best.second->due_us) best = {w.get(), &t};
        }
    }
    return best;
}

bool dispatch_timer() {
    auto [window, timer] = earliest_timer();
    const std::int64_t now = now_us();
    if (!timer || timer->due_us > now) return false;
    timer->due_us = now + std::int64_t{timer->ms} * 1000;
    x11::deliver(window, WM_TIMER, timer->id, 0);
    return true;
}

void wait_for_work() {
    Queue& q = queue();
    x11::Connection* c = x11::connection_if_open();
    if (c && XEventsQueued(c->display, QueuedAfterFlush) > 0) return;
    if (x11::read_present_band()) return;
    int timeout_ms = -1;
    if (x11::Timer* t = earliest_timer().second) {
        const std::int64_t wait_us = std::max<std::int64_t>(0, t->due_us - now_us());
        timeout_ms = static_cast<int>(std::min<std::int64_t>((wait_us + 999) / 1000, 1 << 30));
    }
    pollfd fds[2] = {{q.wake_fd, POLLIN, 0}, {c ? ConnectionNumber(c->display) : -1, POLLIN, 0}};
    poll(fds, c ? 2 : 1, timeout_ms);
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(q.wake_fd, &count, sizeof(count));
    }
}

}  // namespace

namespace x11 {

std::vector<std::unique_ptr<NativeWindow>>& all_windows() {
    static std::vector<std::unique_ptr<NativeWindow>> windows;
    return windows;
}

NativeWindow* find_window(Window xid) {
    for (auto& w : all_windows()) {
        if (w->alive && w->xid == xid) return w.get();
    }
    return nullptr;
}

LRESULT deliver(NativeWindow* window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!window->alive || !window->proc) return 0;
    return window->proc(window, message, wparam, lparam);
}

void wake_loop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(queue().wake_fd, &one, sizeof(one));
}

void add_live_window(NativeWindow* window) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.live.insert(window);
}

void forget_window(NativeWindow* window) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.live.erase(window);
    std::erase_if(q.messages, [window](const Posted& p) { return p.window == window; });
    window->timers.clear();
}


bool is_window(WindowHandle window) {
    if (!window) return false;
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.live.count(window) != 0;
}

bool post_message(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (!window || q.live.count(window) == 0) return false;
        q.messages.push_back(Posted{window, message, wparam, lparam});
    }
    x11::wake_loop();
    return true;
}

void post_quit_message(int exit_code) {
    g_quit = true;
    g_quit_code = exit_code;
}

// Windows' order: posted messages, the quit request, input, paints, timers.
int run_message_loop() {
    for (;;) {
        if (dispatch_posted()) continue;
        if (g_quit) {
            g_quit = false;
            return g_quit_code;
        }
        if (x11::serve_waiting_requests() || dispatch_x_event() || dispatch_paint() ||
            dispatch_timer())
            continue;
        wait_for_work();
    }
}

void set_timer(WindowHandle window, std::uintptr_t id, std::uint32_t ms) {
    if (!window || !window->alive) return;
    ms = std::max<std::uint32_t>(ms, 10);  // USER_TIMER_MINIMUM
    const std::int64_t due = now_us() + std::int64_t{ms} * 1000;
    for (x11::Timer& t : window->timers) {
        if (t.id == id) {
            t = x11::Timer{id, ms, due};
            return;
        }
    }
    window->timers.push_back(x11::Timer{id, ms, due});
}

void kill_timer(WindowHandle window, std::uintptr_t id) {
    if (!window) return;
    std::erase_if(window->timers, [id](const x11::Timer& t) { return t.id == id; });
}

void invalidate_window(WindowHandle window) {
    if (window && window->alive) window->paint_pending = true;
}

void update_window(WindowHandle window) {
    if (!window || !window->alive || !window->paint_pending) return;
    window->paint_pending = false;
    x11::deliver(window, WM_PAINT, 0, 0);
}

LRESULT default_window_proc(WindowHandle window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) x11::destroy_window(window);
    return 0;
}

}  // namespace x11
}  // namespace platform
