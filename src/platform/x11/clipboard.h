#pragma once
// The X side of the clipboard: serving the CLIPBOARD selection from the event dispatch.

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace platform::x11 {

// Answers selection requests, ownership loss and the steps of incremental transfers; true when
// the event belonged to the clipboard.
bool handle_clipboard_event(const XEvent& event);
// Answers the requests that waited for the PNG once it is ready; true when it answered any.
bool serve_waiting_requests();

// At exit, when nothing more will be served: gives CLIPBOARD up, answers the requests already
// sent to us and refuses those that still wait for the PNG, so that no other program is left
// waiting for an answer that cannot come.
void stop_serving_clipboard();

struct ClipboardOwnership {
    Window window = 0;  // ours, owning the selection
    Time since = CurrentTime;
    Atom clipboard = None;
    std::vector<Atom> data_targets;  // the forms offered, TARGETS and the like aside
};
// Nothing when the process does not own CLIPBOARD.
std::optional<ClipboardOwnership> clipboard_ownership();

}  // namespace platform::x11
