#pragma once
// Test controls of the headless clipboard: what the last copy placed, kept in memory.

#include <optional>

#include "platform/clipboard.h"

namespace platform::headless {

// The content of the last set_clipboard, or nothing since clear_clipboard.
const std::optional<ClipboardContent>& clipboard();
void clear_clipboard();

}  // namespace platform::headless
