// Headless message queue, timers on the virtual clock, and the pump.

#include <algorithm>
#include <chrono>

#include "platform/headless/state.h"

namespace platform {
namespace headless {
namespace {

// One message is taken under the lock and delivered after the lock is released, so a handler may
// post without deadlocking. A message whose window has died is dropped but still counts as
// dispatched.
bool dispatch_posted() {
    World& w = world();
    Posted p{};
    {
        std::lock_guard lock(w.mutex);
        if (w.queue.empty()) return false;
        p = w.queue.front();
        w.queue.pop_front();
    }
    if (is_window(p.window)) deliver(p.window, p.message, p.wparam, p.lparam);
    return true;
}

// At most one paint per call, to the first eligible window in list order. The flag is cleared
// before delivery, so a handler that asks for a paint again gets another one.
bool dispatch_paint() {
    for (auto& window : world().windows) {
        if (window->alive && window->shown && window->paint_pending) {
            window->paint_pending = false;
            deliver(window.get(), WM_PAINT, 0, 0);
            return true;
        }
    }
    return false;
}

// The earliest timer of any live window; null when none is set.
std::pair<NativeWindow*, Timer*> earliest_timer() {
    std::pair<NativeWindow*, Timer*> best{nullptr, nullptr};
    for (auto& window : world().windows) {
        if (!window->alive) continue;
        for (Timer& t : window->timers) {
            // The strict < gives ties to the timer found first in window and list order.
            if (!best.second || t.due_ms < best.second->due_ms) best = {window.get(), &t};
        }
    }
    return best;
}

bool dispatch_timer() {
    auto [window, timer] = earliest_timer();
    const std::int64_t now = world().now_ms;
    if (!timer || timer->due_ms > now) return false;
    // The next due time is set from now, not from the old due time, and before delivery, so a
    // set_timer or kill_timer in the handler stands.
    timer->due_ms = now + timer->ms;
    deliver(window, WM_TIMER, timer->id, 0);
    return true;
}

}  // namespace

World& world() {
    static World w;
    return w;
}

int pump() {
    int count = 0;
    while (dispatch_posted() || dispatch_paint() || dispatch_timer()) ++count;
    return count;
}

int advance_ms(std::int64_t ms) {
    World& w = world();
    // A negative ms counts as 0.
    const std::int64_t target = w.now_ms + std::max<std::int64_t>(ms, 0);
    int count = pump();
    for (;;) {
        Timer* next = earliest_timer().second;
        if (!next || next->due_ms > target) break;
        // The clock steps to each due time in turn. From 0, with a 100 ms timer, advance_ms(250)
        // fires at 100 and at 200, then sets the clock to 250.
        w.now_ms = std::max(w.now_ms, next->due_ms);
        count += pump();
    }
    w.now_ms = target;
    return count + pump();
}

std::int64_t now_ms() { return world().now_ms; }

// False when the timeout passes with the queue still empty.
bool wait_posted(int timeout_ms) {
    World& w = world();
    std::unique_lock lock(w.mutex);
    return w.posted_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [&] { return !w.queue.empty(); });
}

std::optional<int> quit_code() { return world().quit_code; }

LRESULT send(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!is_window(window)) return 0;
    return deliver(window, message, wparam, lparam);
}

bool timer_pending(WindowHandle window, std::uintptr_t id) {
    if (!is_window(window)) return false;
    return std::any_of(window->timers.begin(), window->timers.end(),
                       [id](const Timer& t) { return t.id == id; });
}

}  // namespace headless

bool post_message(WindowHandle window, UINT message, WPARAM wparam, LPARAM lparam) {
    headless::World& w = headless::world();
    {
        std::lock_guard lock(w.mutex);
        // Only a window in the live set accepts messages; the check runs under the lock because
        // worker threads call this.
        if (!window || w.live.count(window) == 0) return false;
        w.queue.push_back(headless::Posted{window, message, wparam, lparam});
    }
    w.posted_cv.notify_all();
    return true;
}

void post_quit_message(int exit_code) { headless::world().quit_code = exit_code; }

// Runs until the quit request; never blocks: a loop with nothing left to do returns -1.
int run_message_loop() {
    headless::World& w = headless::world();
    for (;;) {
        if (headless::dispatch_posted()) continue;
        // The quit request is seen only once no posted message is left, and it wins over pending
        // paints and timers.
        if (w.quit_code) {
            const int code = *w.quit_code;
            w.quit_code.reset();
            return code;
        }
        if (headless::dispatch_paint() || headless::dispatch_timer()) continue;
        return -1;
    }
}

void set_timer(WindowHandle window, std::uintptr_t id, std::uint32_t ms) {
    if (!is_window(window)) return;
    // Example: 0 becomes 10.
    ms = std::max<std::uint32_t>(ms, 10);  // USER_TIMER_MINIMUM
    // Setting an existing id replaces that timer and restarts its due time from now.
    const headless::Timer timer{id, ms, headless::world().now_ms + ms};
    for (headless::Timer& t : window->timers) {
        if (t.id == id) {
            t = timer;
            return;
        }
    }
    window->timers.push_back(timer);
}

void kill_timer(WindowHandle window, std::uintptr_t id) {
    // Only null is turned away here; the window is not checked with is_window.
    if (!window) return;
    std::erase_if(window->timers, [id](const headless::Timer& t) { return t.id == id; });
}

}  // namespace platform
