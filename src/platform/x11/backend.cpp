/*
 * Fills the x11 backend's table with this namespace's seam functions.
 */
#include "platform/x11/native_window.h"

namespace platform::x11 {

#define TAVREL_SEAM_OF x11
const WindowBackend backend{"x11", TAVREL_WINDOW_SEAM(TAVREL_SEAM_ENTRY)};

}  // namespace platform::x11
