// Message queue, timers, paints and the message loop over the compositor's socket.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "platform/system.h"
#include "platform/wayland/wayland.h"

namespace platform::wayland {
namespace {

// A message waiting in the queue; its handle is checked again before delivery.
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
    // Handles of existing windows, consulted by post_message and is_window from any thread.
    std::unordered_set<WindowHandle> live;
    // post_message writes to it to wake poll; being nonblocking, a drain read returns instead of
    // blocking when the counter is zero.
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

// A function-local static, so the first caller constructs it and the initialisation is
// thread-safe.
Queue& queue() {
    static Queue q;
    return q;
}

bool g_quit = false;
int g_quit_code = 0;
bool g_connection_lost = false;  // the compositor went away: only the eventfd is waited on
// Makes the WM_CLOSE broadcast happen once after the connection is lost.
bool g_close_sent = false;

// The message is popped under the lock and delivered after unlocking, so a window procedure can
// post again without deadlocking.
bool dispatch_posted() {
    Posted p{};
    {
        Queue& q = queue();
        std::lock_guard lock(q.mutex);
        if (q.messages.empty()) return false;
        p = q.messages.front();
        q.messages.pop_front();
    }
    // The handle is checked again because the window may have gone between the post and this
    // dispatch.
    if (wayland::is_window(p.window)) deliver(of(p.window), p.message, p.wparam, p.lparam);
    return true;
}

// Runs the callbacks for events wait_for_work has already read; true if any ran.
bool dispatch_events() {
    wl_display* d = globals().display;
    return d && wl_display_dispatch_pending(d) > 0;
}

// Paints at most one window per call, the first in all_windows order; the loop comes back for the
// rest.
bool dispatch_paint() {
    for (auto& w : all_windows()) {
        if (w->alive && w->shown && w->configured && w->paint_pending) {
            w->paint_pending = false;
            deliver(w.get(), WM_PAINT, 0, 0);
            return true;
        }
    }
    return false;
}

// A linear scan over every live window's timers; on equal deadlines, the earlier one found is
// kept.
std::pair<Window*, Timer*> earliest_timer() {
    std::pair<Window*, Timer*> best{nullptr, nullptr};
    for (auto& w : all_windows()) {
        if (!w->alive) continue;
        for (Timer& t : w->timers) {
            if (!best.second || t.due_us < best.second->due_us) best = {w.get(), &t};
        }
    }
    return best;
}

bool dispatch_timer() {
    const std::int64_t now = now_us();
    const std::int64_t repeat = key_repeat_due_us();
    auto [window, timer] = earliest_timer();
    // The key repeat wins a tie with a window timer.
    if (repeat && repeat <= now && (!timer || repeat <= timer->due_us)) {
        dispatch_key_repeat();
        return true;
    }
    if (!timer || timer->due_us > now) return false;
    // Rescheduled from now, so a late timer fires once; this is done before delivery because the
    // handler may change the timer list.
    timer->due_us = now + std::int64_t{timer->ms} * 1000;
    deliver(window, WM_TIMER, timer->id, 0);
    return true;
}

int timeout_ms() {
    std::int64_t due = key_repeat_due_us();
    if (Timer* t = earliest_timer().second) due = due ? std::min(due, t->due_us) : t->due_us;
    // -1 makes poll wait with no deadline.
    if (!due) return -1;
    const std::int64_t wait_us = std::max<std::int64_t>(0, due - now_us());
    // Rounded up to whole milliseconds (1500 us gives 2 ms) so poll does not wake just before the
    // deadline, and capped at 2^30.
    return static_cast<int>(std::min<std::int64_t>((wait_us + 999) / 1000, 1 << 30));
}

// Reads the compositor's events into the queue while waiting for them, the eventfd or a
// deadline; the events are dispatched by the loop afterwards.
void wait_for_work() {
    Queue& q = queue();
    wl_display* d = globals().display;
    if (!d || g_connection_lost) {
        pollfd fd{q.wake_fd, POLLIN, 0};
        poll(&fd, 1, timeout_ms());
        // Reading the eventfd returns its counter and resets it, so wakes from several posts are
        // drained at once.
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(q.wake_fd, &count, sizeof(count));
        return;
    }
    // Fails when events are already queued; returning lets the loop dispatch them first.
    if (wl_display_prepare_read(d) != 0) return;  // events are queued already
    // EAGAIN only means the socket is full, so the wait goes on; any other error cancels the read
    // and marks the connection lost.
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(d);
        g_connection_lost = true;
        return;
    }
    pollfd fds[2] = {{q.wake_fd, POLLIN, 0}, {wl_display_get_fd(d), POLLIN, 0}};
    poll(fds, 2, timeout_ms());
    // An error or hangup is also handed to read_events, whose failure then marks the connection
    // lost.
    if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(d) < 0) g_connection_lost = true;
    } else {
        // Every successful prepare_read must be paired with a read or a cancel.
        wl_display_cancel_read(d);
    }
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(q.wake_fd, &count, sizeof(count));
    }
}

}  // namespace

std::vector<std::unique_ptr<Window>>& all_windows() {
    static std::vector<std::unique_ptr<Window>> windows;
    return windows;
}

Window* find_window(wl_surface* surface) {
    for (auto& w : all_windows()) {
        if (w->alive && w->surface == surface) return w.get();
    }
    return nullptr;
}

// A dead window or one without a procedure yields 0.
LRESULT deliver(Window* window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!window->alive || !window->proc) return 0;
    return window->proc(handle_of(window), message, wparam, lparam);
}

void wake_loop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(queue().wake_fd, &one, sizeof(one));
}

void add_live_window(Window* window) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.live.insert(handle_of(window));
}

// Removes the handle and its pending messages and timers; after this, post_message for the handle
// fails.
void forget_window(Window* window) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    const WindowHandle handle = handle_of(window);
    q.live.erase(handle);
    std::erase_if(q.messages, [handle](const Posted& p) { return p.window == handle; });
    window->timers.clear();
}

bool is_window(WindowHandle window) {
    if (!window) return false;
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.live.count(window) != 0;
}

// Fails for a null or unknown handle, and wakes the loop only after the lock is released.
bool post_message(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (!window || q.live.count(window) == 0) return false;
        q.messages.push_back(Posted{window, message, wparam, lparam});
    }
    wake_loop();
    return true;
}

// Sets a flag the loop checks once the posted queue is empty; no wake is sent.
void post_quit_message(int exit_code) {
    g_quit = true;
    g_quit_code = exit_code;
}

// Windows' order: posted messages, the quit request, input, paints, timers.
int run_message_loop() {
    for (;;) {
        // Posted messages are drained completely before the quit flag is looked at.
        if (dispatch_posted()) continue;
        if (g_quit) {
            g_quit = false;
            return g_quit_code;
        }
        // Each source handles one item, then the loop starts again from posted messages.
        if (dispatch_events() || dispatch_paint() || dispatch_timer()) continue;
        // The compositor gone is the display gone: the viewer closes as on a dead X server.
        if (g_connection_lost && !g_close_sent) {
            g_close_sent = true;
            for (auto& w : all_windows())
                if (w->alive) deliver(w.get(), WM_CLOSE, 0, 0);
            continue;
        }
        wait_for_work();
    }
}

void set_timer(WindowHandle handle, std::uintptr_t id, std::uint32_t ms) {
    Window* window = of(handle);
    if (!window || !window->alive) return;
    ms = std::max<std::uint32_t>(ms, 10);  // USER_TIMER_MINIMUM
    const std::int64_t due = now_us() + std::int64_t{ms} * 1000;
    // Setting an existing id replaces that timer and restarts its period from now.
    for (Timer& t : window->timers) {
        if (t.id == id) {
            t = Timer{id, ms, due};
            return;
        }
    }
    window->timers.push_back(Timer{id, ms, due});
}

void kill_timer(WindowHandle handle, std::uintptr_t id) {
    if (!handle) return;
    std::erase_if(of(handle)->timers, [id](const Timer& t) { return t.id == id; });
}

// Only marks the window; the paint itself comes from the loop's dispatch_paint.
void invalidate_window(WindowHandle handle) {
    if (handle && of(handle)->alive) of(handle)->paint_pending = true;
}

// Paints immediately when a paint is pending; unlike dispatch_paint, it does not require the
// window to be shown.
void update_window(WindowHandle handle) {
    Window* window = of(handle);
    if (!window || !window->alive || !window->paint_pending || !window->configured) return;
    window->paint_pending = false;
    deliver(window, WM_PAINT, 0, 0);
}

// WM_CLOSE destroys the window; every message returns 0.
LRESULT default_window_proc(WindowHandle window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) wayland::destroy_window(window);
    return 0;
}

}  // namespace platform::wayland
