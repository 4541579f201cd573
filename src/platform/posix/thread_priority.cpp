#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/system.h"

namespace platform {

// On Linux a nice value belongs to a thread when set through its thread id. The steps are
// coarser than Windows' -1/-2 because one nice level barely changes the scheduler's share.
void set_current_thread_priority(ThreadPriority priority) {
    int nice_value = 0;
    switch (priority) {
        case ThreadPriority::normal:
            nice_value = 0;
            break;
        case ThreadPriority::below_normal:
            nice_value = 5;
            break;
        case ThreadPriority::lowest:
            nice_value = 10;
            break;
    }
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // Lowering priority needs no privilege; a refusal leaves the thread as it was.
    (void)setpriority(PRIO_PROCESS, tid, nice_value);
}

}  // namespace platform
