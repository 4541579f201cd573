#include "support/clipboard_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <cstring>

namespace {

std::string atom_name(Display* d, Atom atom) {
    char* name = XGetAtomName(d, atom);
    std::string out = name ? name : "";
    if (name) XFree(name);
    return out;
}

std::vector<Atom> atoms_of(const Received& property) {
    std::vector<Atom> atoms(property.bytes.size() / sizeof(long));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        long value = 0;
        std::memcpy(&value, property.bytes.data() + i * sizeof(long), sizeof(long));
        atoms[i] = static_cast<Atom>(value);
    }
    return atoms;
}

// Waits for an event of `type` on `window`; false after `seconds`.
bool wait_event(Display* d, Window window, int type, XEvent& event, std::chrono::seconds limit) {
    return wait_until([&] { return XCheckTypedWindowEvent(d, window, type, &event); }, limit);
}

// Fetches every wanted target with one MULTIPLE request to the CLIPBOARD owner.
void fetch(ClipboardManagerStandIn& m, Display* d, Window w, const std::vector<Atom>& wanted) {
    std::vector<long> pairs;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        pairs.push_back(static_cast<long>(wanted[i]));
        pairs.push_back(
            static_cast<long>(XInternAtom(d, ("SAVED_" + std::to_string(i)).c_str(), False)));
    }
    const Atom pairs_property = XInternAtom(d, "SAVED_PAIRS", False);
    XChangeProperty(d, w, pairs_property, XInternAtom(d, "ATOM_PAIR", False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "MULTIPLE", False),
                      pairs_property, w, CurrentTime);
    XFlush(d);
    XEvent event;
    if (!wait_event(d, w, SelectionNotify, event, 5s) || event.xselection.property == None) return;
    // The answers are all written by now: only the pieces of incremental ones are still to come.
    while (XCheckTypedWindowEvent(d, w, PropertyNotify, &event)) {
    }
    std::optional<Received> answered = take_property(d, w, pairs_property);
    if (!answered) return;
    const std::vector<Atom> result = atoms_of(*answered);
    for (std::size_t i = 0; i + 1 < result.size(); i += 2) {
        const std::string target = atom_name(d, result[i]);
        std::optional<Received> got =
            result[i + 1] == None ? std::nullopt : take_property(d, w, result[i + 1]);
        if (got && !follow_incr(d, w, result[i + 1], *got)) got.reset();
        if (got)
            m.saved[target] = *got;
        else
            m.refused.push_back(target);
    }
}

void serve(ClipboardManagerStandIn& m, Display* d, Window w) {
    XEvent event;
    if (!wait_event(d, w, SelectionRequest, event, 20s)) return;
    const XSelectionRequestEvent request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    if (request.target == XInternAtom(d, "SAVE_TARGETS", False)) {
        std::vector<Atom> wanted;
        if (std::optional<Received> listed = take_property(d, request.requestor, request.property))
            wanted = atoms_of(*listed);
        for (Atom a : wanted) m.asked_to_save.push_back(atom_name(d, a));
        wanted.push_back(XInternAtom(d, NEVER_OFFERED_TARGET, False));
        fetch(m, d, w, wanted);
        reply.property = request.property;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
}

}  // namespace

ClipboardManagerStandIn::~ClipboardManagerStandIn() { join(); }

bool ClipboardManagerStandIn::start(const std::string& display_name) {
    Display* d = XOpenDisplay(display_name.c_str());
    if (!d) return false;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    XSetSelectionOwner(d, manager, w, CurrentTime);
    if (XGetSelectionOwner(d, manager) != w) {
        XCloseDisplay(d);
        return false;
    }
    thread = std::thread([this, d, w] {
        serve(*this, d, w);
        XCloseDisplay(d);
    });
    return true;
}

void ClipboardManagerStandIn::join() {
    if (thread.joinable()) thread.join();
}
