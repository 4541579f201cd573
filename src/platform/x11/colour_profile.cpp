// The display's ICC profile as colour managers publish it: the bytes of the root window's
// _ICC_PROFILE property (the ICC Profiles in X convention; screen 0, the whole X screen here).

#include <X11/Xatom.h>

#include "platform/x11/native_window.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

namespace {

// Display profiles with large tables reach a few MiB; anything beyond this is not one.
constexpr long MAX_PROFILE_BYTES = 16L << 20;

}  // namespace

std::vector<std::uint8_t> display_colour_profile() {
    std::vector<std::uint8_t> icc;
    x11::Connection* c = x11::connection();
    if (!c) return icc;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c->display, c->root, c->atoms.icc_profile, 0, MAX_PROFILE_BYTES / 4, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8 && after == 0)
        icc.assign(data, data + count);
    if (data) XFree(data);
    return icc;
}

}  // namespace platform::x11
