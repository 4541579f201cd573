// At exit, the copy is handed to the clipboard manager the freedesktop way: convert the
// CLIPBOARD_MANAGER selection to SAVE_TARGETS, serve what the manager asks for, and go when it
// answers or the time is up.

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>

#include "platform/clipboard.h"
#include "platform/system.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace {

constexpr std::int64_t HANDOVER_US = 1'000'000;
// The encoding thread does not wake this wait: it looks again at least this often.
constexpr int POLL_SLICE_MS = 10;

struct ManagerAtoms {
    Atom manager, save_targets, property;
};

// Serves requests until the manager's answer to our SAVE_TARGETS request arrives.
ClipboardHandover wait_for_manager(x11::Connection& c, const ManagerAtoms& a, Window window) {
    Display* d = c.display;
    const std::int64_t deadline = now_us() + HANDOVER_US;
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == window &&
                event.xselection.selection == a.manager) {
                return event.xselection.property == None ? ClipboardHandover::Refused
                                                         : ClipboardHandover::Saved;
            }
            x11::handle_event(event);
        }
        x11::serve_waiting_requests();
        const std::int64_t left_us = deadline - now_us();
        if (left_us <= 0) return ClipboardHandover::TimedOut;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, std::min<int>(POLL_SLICE_MS, static_cast<int>((left_us + 999) / 1000)));
    }
}

// Asks the manager to keep the forms of the copy we own.
ClipboardHandover offer_to_manager(x11::Connection& c, const x11::ClipboardOwnership& owned) {
    Display* d = c.display;
    const char* names[] = {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "TAVREL_SAVE_TARGETS"};
    const auto atoms = x11::intern_atom_fields<ManagerAtoms>(d, names);
    if (XGetSelectionOwner(d, atoms.manager) == None) return ClipboardHandover::NoManager;

    // The forms to keep; the BMP is left out: the PNG carries the same picture in less memory.
    std::vector<Atom> keep = owned.data_targets;
    std::erase(keep, XInternAtom(d, "image/bmp", False));
    XChangeProperty(d, owned.window, atoms.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(keep.data()),
                    static_cast<int>(keep.size()));
    XConvertSelection(d, atoms.manager, atoms.save_targets, atoms.property, owned.window,
                      owned.since);
    XFlush(d);
    return wait_for_manager(c, atoms, owned.window);
}

}  // namespace

namespace x11 {

ClipboardHandover hand_over_clipboard() {
    x11::Connection* c = x11::connection_if_open();
    const std::optional<x11::ClipboardOwnership> owned = x11::clipboard_ownership();
    if (!c || !owned) return ClipboardHandover::NotOwner;
    const ClipboardHandover outcome = offer_to_manager(*c, *owned);
    x11::stop_serving_clipboard();
    return outcome;
}

}  // namespace x11
}  // namespace platform
