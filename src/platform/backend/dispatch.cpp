// The window and clipboard seams, each a call through the backend chosen at the first call.

#include "platform/backend/choose.h"

namespace platform {
namespace {

const WindowBackend& backend() {
    static const WindowBackend& chosen = choose_window_backend();
    return chosen;
}

}  // namespace

#define TAVREL_SEAM_CALL(result, name, parameters, arguments) \
    result name parameters { return backend().name arguments; }
TAVREL_WINDOW_SEAM(TAVREL_SEAM_CALL)
#undef TAVREL_SEAM_CALL

const char* window_system() { return backend().name; }

}  // namespace platform
