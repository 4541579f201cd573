/*
 * Keeps the headless clipboard in one process-wide optional value. set_clipboard replaces it, but
 * only for a live window. Tests read it and clear it, and hand_over_clipboard always answers
 * NotOwner.
 */
#include "platform/headless/clipboard.h"

namespace platform {
namespace {

// A function-local static, so the value lives for the whole process and is shared by every caller.
std::optional<ClipboardContent>& stored() {
    static std::optional<ClipboardContent> content;
    return content;
}

}  // namespace

ClipboardResult set_clipboard(WindowHandle window, ClipboardContent content) {
    if (!is_window(window)) return ClipboardResult::Unavailable;
    stored() = std::move(content);
    return ClipboardResult::Placed;
}

ClipboardHandover hand_over_clipboard() { return ClipboardHandover::NotOwner; }

namespace headless {

const std::optional<ClipboardContent>& clipboard() { return stored(); }
void clear_clipboard() { stored().reset(); }

}  // namespace headless
}  // namespace platform
