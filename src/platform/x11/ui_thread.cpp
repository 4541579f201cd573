#include "platform/x11/native_window.h"

namespace platform::x11 {

// X11 needs no per-thread set-up: the connection is opened with the first window class.
bool init_ui_thread() { return true; }
void end_ui_thread() {}

}  // namespace platform::x11
