#include "platform/x11/native_window.h"

namespace platform::x11 {

// Frames reach this backend's windows through present_pixels only.
void* native_handle(WindowHandle) { return nullptr; }

}  // namespace platform::x11
