#include "platform/window.h"

namespace platform {

bool init_ui_thread() { return true; }
void end_ui_thread() {}

const char* window_system() { return "headless"; }

}  // namespace platform
