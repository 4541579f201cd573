#include "support/selection_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <cstring>

std::optional<Received> take_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success ||
        type == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Format 32 comes back as longs, one per item.
    const std::size_t item = format == 32 ? sizeof(long) : std::size_t(format / 8);
    Received r;
    char* name = XGetAtomName(d, type);
    r.type = name;
    XFree(name);
    r.bytes.assign(reinterpret_cast<char*>(data), count * item);
    XFree(data);
    return r;
}

bool follow_incr(Display* d, Window w, Atom property, Received& answer) {
    if (answer.type != "INCR") return true;
    answer.incremental = true;
    answer.type.clear();
    answer.bytes.clear();
    XEvent event;
    for (;;) {
        const bool arrived = wait_until(
            [&] {
                return XCheckTypedWindowEvent(d, w, PropertyNotify, &event) &&
                       event.xproperty.atom == property &&
                       event.xproperty.state == PropertyNewValue;
            },
            5s);
        std::optional<Received> piece = arrived ? take_property(d, w, property) : std::nullopt;
        if (!piece) return false;
        if (piece->bytes.empty()) return true;
        answer.type = piece->type;
        answer.bytes += piece->bytes;
    }
}

PendingRead start_read(XvfbSession& session, const char* target) {
    Display* d = session.display;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Atom property = XInternAtom(d, "CLIP_TEST_RESULT", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, target, False),
                      property, w, CurrentTime);
    XFlush(d);
    return PendingRead{w, property};
}

std::optional<Received> finish_read(XvfbSession& session, PendingRead& read,
                                    std::chrono::milliseconds timeout) {
    Display* d = session.display;
    const Window w = read.window;
    const Atom property = read.property;
    XEvent event;
    std::optional<Received> result;
    read.answered =
        wait_until([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &event); }, timeout);
    if (read.answered && event.xselection.property != None) {
        while (XCheckTypedWindowEvent(d, w, PropertyNotify, &event)) {
        }
        result = take_property(d, w, property);
    }
    if (result && !follow_incr(d, w, property, *result)) result.reset();
    XDestroyWindow(d, w);
    XFlush(d);
    read.window = 0;
    return result;
}

std::optional<Received> read_clipboard(XvfbSession& session, const char* target) {
    PendingRead read = start_read(session, target);
    return finish_read(session, read);
}

std::vector<std::string> atom_names(XvfbSession& session, const std::string& bytes) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
        long atom = 0;
        std::memcpy(&atom, bytes.data() + i, sizeof(long));
        char* name = XGetAtomName(session.display, static_cast<Atom>(atom));
        if (!name) continue;
        names.emplace_back(name);
        XFree(name);
    }
    return names;
}
