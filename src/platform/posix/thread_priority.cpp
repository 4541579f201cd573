#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system.h"

namespace platform {

namespace {

constexpr int weakest_nice = 19;

}  // namespace

// On Linux a nice value belongs to a thread when set through its thread id. The steps are
// coarser than Windows' -1/-2 because one nice level barely changes the scheduler's share. They
// count from the process's own value (its main thread, whose id is the pid): under `nice -n 10`
// an absolute 5 would put the preload thread above the UI thread.
void set_current_thread_priority(ThreadPriority priority) {
    int steps = 0;
    switch (priority) {
        case ThreadPriority::normal:
            steps = 0;
            break;
        case ThreadPriority::below_normal:
            steps = 5;
            break;
        case ThreadPriority::lowest:
            steps = 10;
            break;
    }
    errno = 0;
    const int process_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (process_nice == -1 && errno != 0) return;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // Lowering priority needs no privilege; a refusal leaves the thread as it was.
    (void)setpriority(PRIO_PROCESS, tid, std::min(process_nice + steps, weakest_nice));
}

}  // namespace platform
