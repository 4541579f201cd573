// The CLIPBOARD selection, owned by a hidden window of our own, served until another client
// takes it. Large answers go out in INCR steps as the ICCCM describes.

#include "platform/x11/clipboard.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/x11/clipboard_formats.h"
#include "platform/x11/connection.h"

namespace platform {
namespace x11 {
namespace {

constexpr std::size_t MAX_TRANSFERS = 8;

struct ClipboardAtoms {
    Atom clipboard, targets, timestamp, incr, atom_pair, png, bmp, uri_list, gnome_files, utf8;
};

// One incremental transfer in progress: the requestor deletes the property, we write the next
// piece; an empty piece ends it.
struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t sent = 0;
    bool finished = false;  // the empty piece is out
};

struct Owner {
    Window xid = 0;
    Time since = CurrentTime;
    bool owning = false;
    ClipboardContent content;
    std::vector<std::uint8_t> png;  // encoded on the first request
    std::vector<Transfer> transfers;
    ClipboardAtoms atoms{};
};

Owner& owner() {
    static Owner o;
    return o;
}

ClipboardAtoms intern(Display* d) {
    const char* names[] = {"CLIPBOARD",  "TARGETS",       "TIMESTAMP",
                           "INCR",       "ATOM_PAIR",     "image/png",
                           "image/bmp",  "text/uri-list", "x-special/gnome-copied-files",
                           "UTF8_STRING"};
    return intern_atom_fields<ClipboardAtoms>(d, names);
}

// The largest property we write in one request; bigger answers go out incrementally.
std::size_t max_piece(Display* d) {
    const long units = XMaxRequestSize(d);
    return static_cast<std::size_t>(std::max(1024L, units * 4 - 256));
}

// A server timestamp for taking ownership: a zero-length append makes the server send one.
Time server_time(Display* d, Window window) {
    XChangeProperty(d, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(d, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

bool ensure_window(Connection& c, Owner& o) {
    if (o.xid) return true;
    o.atoms = intern(c.display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    begin_error_trap();
    o.xid = XCreateWindow(c.display, c.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                          CWEventMask, &attributes);
    if (!end_error_trap()) o.xid = 0;
    return o.xid != 0;
}

std::vector<Atom> offered_targets(const Owner& o) {
    const ClipboardAtoms& a = o.atoms;
    std::vector<Atom> targets = {a.targets, a.timestamp};
    if (!o.content.dib.empty()) targets.insert(targets.end(), {a.png, a.bmp});
    targets.insert(targets.end(), {a.uri_list, a.gnome_files, a.utf8});
    return targets;
}

std::vector<std::uint8_t> as_bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The answer for one target; false when the target is not offered.
bool answer_bytes(Owner& o, Atom target, std::vector<std::uint8_t>& bytes) {
    const ClipboardAtoms& a = o.atoms;
    const bool has_dib = !o.content.dib.empty();
    if (target == a.png && has_dib) {
        if (o.png.empty()) o.png = png_from_dib(o.content.dib);
        bytes = o.png;
    } else if (target == a.bmp && has_dib) {
        bytes = bmp_from_dib(o.content.dib);
    } else if (target == a.uri_list) {
        bytes = as_bytes(file_uri(o.content.path) + "\r\n");
    } else if (target == a.gnome_files) {
        bytes = as_bytes("copy\n" + file_uri(o.content.path));
    } else if (target == a.utf8) {
        bytes = as_bytes(o.content.path);
    } else {
        return false;
    }
    return !bytes.empty();
}

// Writes the answer into the requestor's property; false when it cannot be given.
bool convert(Connection& c, Owner& o, Window requestor, Atom target, Atom property) {
    Display* d = c.display;
    const ClipboardAtoms& a = o.atoms;
    if (target == a.targets) {
        const std::vector<Atom> targets = offered_targets(o);
        XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
        return true;
    }
    if (target == a.timestamp) {
        const long time = static_cast<long>(o.since);
        XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    if (!answer_bytes(o, target, bytes)) return false;
    if (bytes.size() <= max_piece(d)) {
        XChangeProperty(d, requestor, property, target, 8, PropModeReplace, bytes.data(),
                        static_cast<int>(bytes.size()));
        return true;
    }
    // Announce the size, then wait for the requestor to delete the property.
    XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
    const long size = static_cast<long>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
    XChangeProperty(d, requestor, property, a.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    std::erase_if(o.transfers, [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    // A requestor that never reads its answer must not pile up copies.
    if (o.transfers.size() >= MAX_TRANSFERS) o.transfers.erase(o.transfers.begin());
    o.transfers.push_back(Transfer{requestor, property, target, std::move(bytes), 0, false});
    return true;
}

void on_request(Connection& c, Owner& o, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Obsolete clients name no property: the target doubles as the property.
    const Atom property = request.property != None ? request.property : request.target;
    reply.property = None;
    const bool current = request.time == CurrentTime || request.time >= o.since;
    if (o.owning && current && request.selection == o.atoms.clipboard) {
        begin_error_trap();
        const bool ok = convert(c, o, request.requestor, request.target, property);
        if (end_error_trap() && ok) reply.property = property;
    }
    XSendEvent(c.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(c.display);
}

void stop_watching(Display* d, Owner& o, Window requestor) {
    const bool others = std::any_of(o.transfers.begin(), o.transfers.end(),
                                    [&](const Transfer& t) { return t.requestor == requestor; });
    if (!others && requestor != o.xid) XSelectInput(d, requestor, NoEventMask);
}

// The requestor took the last piece: send the next one.
void on_property_deleted(Connection& c, Owner& o, const XPropertyEvent& event) {
    auto it = std::find_if(o.transfers.begin(), o.transfers.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (it == o.transfers.end()) return;
    Transfer& t = *it;
    if (t.finished) {
        const Window requestor = t.requestor;
        o.transfers.erase(it);
        stop_watching(c.display, o, requestor);
        return;
    }
    const std::size_t piece = std::min(t.bytes.size() - t.sent, max_piece(c.display));
    begin_error_trap();
    XChangeProperty(c.display, t.requestor, t.property, t.type, 8, PropModeReplace,
                    t.bytes.data() + t.sent, static_cast<int>(piece));
    const bool ok = end_error_trap();
    t.sent += piece;
    if (piece == 0) t.finished = true;
    if (!ok) {
        const Window requestor = t.requestor;
        o.transfers.erase(it);
        stop_watching(c.display, o, requestor);
    }
}

void on_requestor_gone(Owner& o, Window window) {
    std::erase_if(o.transfers, [&](const Transfer& t) { return t.requestor == window; });
}

}  // namespace

bool handle_clipboard_event(const XEvent& event) {
    Owner& o = owner();
    Connection* c = connection_if_open();
    if (!c || !o.xid) return false;
    switch (event.type) {
        case SelectionRequest:
            if (event.xselectionrequest.owner != o.xid) return false;
            on_request(*c, o, event.xselectionrequest);
            return true;
        case SelectionClear:
            if (event.xselectionclear.window != o.xid) return false;
            if (event.xselectionclear.selection == o.atoms.clipboard) {
                o.owning = false;
                o.content = ClipboardContent{};
                o.png.clear();
            }
            return true;
        case PropertyNotify:
            if (event.xproperty.window == o.xid) return true;
            if (event.xproperty.state != PropertyDelete) return false;
            on_property_deleted(*c, o, event.xproperty);
            return false;  // the window may be ours too
        case DestroyNotify:
            on_requestor_gone(o, event.xdestroywindow.window);
            return false;
        default:
            return false;
    }
}

}  // namespace x11

ClipboardResult set_clipboard(WindowHandle, ClipboardContent content) {
    x11::Connection* c = x11::connection();
    x11::Owner& o = x11::owner();
    if (!c || !x11::ensure_window(*c, o)) return ClipboardResult::Unavailable;
    o.content = std::move(content);
    o.png.clear();
    o.since = x11::server_time(c->display, o.xid);
    XSetSelectionOwner(c->display, o.atoms.clipboard, o.xid, o.since);
    o.owning = XGetSelectionOwner(c->display, o.atoms.clipboard) == o.xid;
    if (!o.owning) o.content = ClipboardContent{};
    return o.owning ? ClipboardResult::Placed : ClipboardResult::Failed;
}

}  // namespace platform
