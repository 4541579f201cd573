#include <cstdio>
#include <cstdlib>

#include "platform/system.h"

namespace platform {

void end_process_now(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace platform
