#pragma once
// The X side of the clipboard: serving the CLIPBOARD selection from the event dispatch.

#include <X11/Xlib.h>

namespace platform::x11 {

// Answers selection requests, ownership loss and the steps of incremental transfers; true when
// the event belonged to the clipboard.
bool handle_clipboard_event(const XEvent& event);

}  // namespace platform::x11
