// The CLIPBOARD selection, owned by a hidden window of our own, served until another client
// takes it. Large answers go out in INCR steps as the ICCCM describes; the PNG is encoded on a
// thread of its own, and requests that need it wait, unanswered, until it is ready.

#include "platform/x11/clipboard.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/x11/clipboard_formats.h"
#include "platform/x11/connection.h"
#include "platform/x11/native_window.h"
#include "platform/x11/png_encoding.h"

namespace platform {
namespace x11 {
namespace {

constexpr std::size_t MAX_TRANSFERS = 8;
constexpr std::size_t MAX_WAITING = 16;
constexpr long MAX_MULTIPLE_ITEMS = 512;  // atoms: two per requested target

struct ClipboardAtoms {
    Atom clipboard, targets, timestamp, multiple, incr, atom_pair, png, bmp, uri_list, gnome_files,
        utf8;
};

// The bytes of one answer: a small head of its own and a shared body, so that a large picture
// is never copied whole.
struct Payload {
    std::vector<std::uint8_t> head;
    SharedBytes body;

    std::size_t size() const { return head.size() + (body ? body->size() : 0); }

    // Bytes [from, from + count) into `out`; false when there is no memory for them.
    bool read(std::size_t from, std::size_t count, std::vector<std::uint8_t>& out) const {
        try {
            out.resize(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::size_t done = 0;
        if (from < head.size()) {
            done = std::min(count, head.size() - from);
            std::memcpy(out.data(), head.data() + from, done);
        }
        if (done < count)
            std::memcpy(out.data() + done, body->data() + (from + done - head.size()),
                        count - done);
        return true;
    }
};

// One incremental transfer in progress: the requestor deletes the property, we write the next
// piece; an empty piece ends it.
struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    Payload payload;
    std::size_t sent = 0;
    bool finished = false;  // the empty piece is out
};

struct Owner {
    Window xid = 0;
    Time since = CurrentTime;
    bool owning = false;
    SharedBytes dib;  // null when the copy has no picture
    std::string path;
    std::unique_ptr<PngEncoding> png;
    std::vector<XSelectionRequestEvent> waiting;  // for the PNG, oldest first
    std::vector<Transfer> transfers;
    ClipboardAtoms atoms{};
};

Owner& owner() {
    static Owner o;
    return o;
}

ClipboardAtoms intern(Display* d) {
    const char* names[] = {
        "CLIPBOARD",  "TARGETS",   "TIMESTAMP", "MULTIPLE",      "INCR",
        "ATOM_PAIR",  "image/png", "image/bmp", "text/uri-list", "x-special/gnome-copied-files",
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

// The forms of the copy other programs can ask for, TARGETS and TIMESTAMP aside.
std::vector<Atom> data_targets(const Owner& o) {
    const ClipboardAtoms& a = o.atoms;
    if (o.dib) return {a.png, a.bmp, a.uri_list, a.gnome_files, a.utf8};
    return {a.uri_list, a.gnome_files, a.utf8};
}

Payload text_payload(std::string_view text) {
    return Payload{std::vector<std::uint8_t>(text.begin(), text.end()), nullptr};
}

// The answer for one target; nothing when the target is not offered or cannot be made.
std::optional<Payload> payload_for(const Owner& o, Atom target) {
    const ClipboardAtoms& a = o.atoms;
    Payload payload;
    if (target == a.png && o.dib) {
        payload.body = o.png ? o.png->result() : nullptr;
    } else if (target == a.bmp && o.dib) {
        payload = Payload{bmp_file_header(o.dib->size()), o.dib};
    } else if (target == a.uri_list) {
        payload = text_payload(file_uri(o.path) + "\r\n");
    } else if (target == a.gnome_files) {
        payload = text_payload("copy\n" + file_uri(o.path));
    } else if (target == a.utf8) {
        payload = text_payload(o.path);
    }
    if (payload.size() == 0) return std::nullopt;
    return payload;
}

// Writes the answer into the requestor's property; false when it cannot be given.
bool convert_one(Connection& c, Owner& o, Window requestor, Atom target, Atom property) {
    Display* d = c.display;
    const ClipboardAtoms& a = o.atoms;
    if (target == a.targets) {
        std::vector<Atom> targets = data_targets(o);
        for (Atom special : {a.targets, a.timestamp, a.multiple}) targets.push_back(special);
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
    std::optional<Payload> payload = payload_for(o, target);
    if (!payload) return false;
    const std::size_t size = payload->size();
    if (size <= max_piece(d)) {
        std::vector<std::uint8_t> bytes;
        if (!payload->read(0, size, bytes)) return false;
        XChangeProperty(d, requestor, property, target, 8, PropModeReplace, bytes.data(),
                        static_cast<int>(bytes.size()));
        return true;
    }
    // Announce the size, then wait for the requestor to delete the property.
    XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
    const long announced = static_cast<long>(std::min<std::size_t>(size, 0x7FFFFFFF));
    XChangeProperty(d, requestor, property, a.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&announced), 1);
    std::erase_if(o.transfers, [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    // A requestor that never reads its answer must not pile up copies.
    if (o.transfers.size() >= MAX_TRANSFERS) o.transfers.erase(o.transfers.begin());
    o.transfers.push_back(Transfer{requestor, property, target, std::move(*payload), 0, false});
    return true;
}

// The (target, property) pairs of a MULTIPLE request; clients differ on the property's type.
std::vector<long> multiple_pairs(const Owner& o, Window requestor, Atom property) {
    std::vector<long> pairs =
        read_cardinals(requestor, property, o.atoms.atom_pair, MAX_MULTIPLE_ITEMS);
    if (pairs.empty()) pairs = read_cardinals(requestor, property, XA_ATOM, MAX_MULTIPLE_ITEMS);
    if (pairs.size() % 2) pairs.pop_back();
    return pairs;
}

// Each pair is answered on its own; a pair that cannot be has its property replaced by None.
bool convert_multiple(Connection& c, Owner& o, Window requestor, Atom property) {
    std::vector<long> pairs = multiple_pairs(o, requestor, property);
    if (pairs.empty()) return false;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const auto target = static_cast<Atom>(pairs[i]);
        const auto target_property = static_cast<Atom>(pairs[i + 1]);
        if (target == o.atoms.multiple || target_property == None ||
            !convert_one(c, o, requestor, target, target_property))
            pairs[i + 1] = None;
    }
    XChangeProperty(c.display, requestor, property, o.atoms.atom_pair, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    return true;
}

// Obsolete clients name no property: the target doubles as the property.
Atom reply_property(const XSelectionRequestEvent& request) {
    return request.property != None ? request.property : request.target;
}

void reply(Display* d, const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = request.display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    notify.property = property;
    begin_error_trap();
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    end_error_trap();
}

bool is_current(const Owner& o, const XSelectionRequestEvent& request) {
    return o.owning && request.selection == o.atoms.clipboard &&
           (request.time == CurrentTime || request.time >= o.since);
}

void answer(Connection& c, Owner& o, const XSelectionRequestEvent& request) {
    const Atom property = reply_property(request);
    bool ok = false;
    if (is_current(o, request)) {
        begin_error_trap();
        ok = request.target == o.atoms.multiple
                 ? convert_multiple(c, o, request.requestor, property)
                 : convert_one(c, o, request.requestor, request.target, property);
        ok = end_error_trap() && ok;
    }
    reply(c.display, request, ok ? property : None);
    XFlush(c.display);
}

// True when the answer needs the PNG that is still being encoded.
bool needs_unfinished_png(const Owner& o, const XSelectionRequestEvent& request) {
    if (!o.png || o.png->done()) return false;
    if (request.target == o.atoms.png) return true;
    if (request.target != o.atoms.multiple) return false;
    begin_error_trap();
    const std::vector<long> pairs = multiple_pairs(o, request.requestor, reply_property(request));
    end_error_trap();
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (static_cast<Atom>(pairs[i]) == o.atoms.png) return true;
    }
    return false;
}

void on_request(Connection& c, Owner& o, const XSelectionRequestEvent& request) {
    if (!is_current(o, request) || !needs_unfinished_png(o, request)) {
        answer(c, o, request);
        return;
    }
    if (o.waiting.size() >= MAX_WAITING) {
        reply(c.display, o.waiting.front(), None);
        o.waiting.erase(o.waiting.begin());
    }
    o.waiting.push_back(request);
}

// Ends the copy: waiting requests are refused; transfers under way keep their bytes.
void drop_content(Connection& c, Owner& o) {
    for (const XSelectionRequestEvent& request : o.waiting) reply(c.display, request, None);
    o.waiting.clear();
    o.png.reset();
    o.dib.reset();
    o.path.clear();
    o.owning = false;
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
    bool ok = !t.finished;
    if (ok) {
        const std::size_t piece = std::min(t.payload.size() - t.sent, max_piece(c.display));
        std::vector<std::uint8_t> bytes;
        ok = t.payload.read(t.sent, piece, bytes);
        if (ok) {
            begin_error_trap();
            XChangeProperty(c.display, t.requestor, t.property, t.type, 8, PropModeReplace,
                            bytes.data(), static_cast<int>(piece));
            ok = end_error_trap();
        }
        t.sent += piece;
        if (piece == 0) t.finished = true;
    }
    if (!ok) {
        const Window requestor = t.requestor;
        o.transfers.erase(it);
        stop_watching(c.display, o, requestor);
    }
}

void on_requestor_gone(Owner& o, Window window) {
    std::erase_if(o.transfers, [&](const Transfer& t) { return t.requestor == window; });
}

void wake_for_png() { wake_loop(); }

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
            if (event.xselectionclear.selection == o.atoms.clipboard) drop_content(*c, o);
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

bool serve_waiting_requests() {
    Owner& o = owner();
    Connection* c = connection_if_open();
    if (!c || o.waiting.empty() || (o.png && !o.png->done())) return false;
    const std::vector<XSelectionRequestEvent> waiting = std::move(o.waiting);
    o.waiting.clear();
    for (const XSelectionRequestEvent& request : waiting) answer(*c, o, request);
    return true;
}

void stop_serving_clipboard() {
    Owner& o = owner();
    Connection* c = connection_if_open();
    if (!c || !o.owning) return;
    Display* d = c->display;
    // At our own time: a manager that has taken the selection since keeps it. From here on the
    // server refuses new requests itself; the round trip brings in those sent before.
    XSetSelectionOwner(d, o.atoms.clipboard, None, o.since);
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        handle_event(event);
    }
    drop_content(*c, o);
    XFlush(d);
}

std::optional<ClipboardOwnership> clipboard_ownership() {
    const Owner& o = owner();
    if (!o.owning) return std::nullopt;
    return ClipboardOwnership{o.xid, o.since, o.atoms.clipboard, data_targets(o)};
}


ClipboardResult set_clipboard(WindowHandle, ClipboardContent content) {
    x11::Connection* c = x11::connection();
    x11::Owner& o = x11::owner();
    if (!c || !x11::ensure_window(*c, o)) return ClipboardResult::Unavailable;
    x11::drop_content(*c, o);
    try {
        if (!content.dib.empty())
            o.dib = std::make_shared<const std::vector<std::uint8_t>>(std::move(content.dib));
        o.path = std::move(content.path);
    } catch (const std::bad_alloc&) {
        return ClipboardResult::Failed;
    }
    o.since = x11::server_time(c->display, o.xid);
    XSetSelectionOwner(c->display, o.atoms.clipboard, o.xid, o.since);
    o.owning = XGetSelectionOwner(c->display, o.atoms.clipboard) == o.xid;
    if (!o.owning) {
        x11::drop_content(*c, o);
        return ClipboardResult::Failed;
    }
    // Encoding starts now: by the time another program pastes, the PNG is usually ready.
    if (o.dib) {
        try {
            o.png = std::make_unique<x11::PngEncoding>(o.dib, x11::wake_for_png);
        } catch (const std::bad_alloc&) {
            o.png.reset();  // the copy offers no PNG
        }
    }
    return ClipboardResult::Placed;
}

}  // namespace x11
}  // namespace platform
