#include <cstdio>
#include <cstdlib>

#include "platform/system.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

void end_process_now(int code) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check would otherwise run at exit, which this skips; threads still running keep
    // what they hold reachable.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

}  // namespace platform
