#include "platform/window.h"

namespace platform {

// Frames reach this backend's windows through present_pixels only.
void* native_handle(WindowHandle) { return nullptr; }

}  // namespace platform
