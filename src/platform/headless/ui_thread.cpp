#include "platform/window.h"

namespace platform {

bool init_ui_thread() { return true; }
void end_ui_thread() {}

}  // namespace platform
