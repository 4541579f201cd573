#pragma once
// A second X client reading the CLIPBOARD selection back, as a paste in another program would.

#include <optional>
#include <string>
#include <vector>

#include "support/xvfb_session.h"

struct Received {
    std::string type;          // the property's type name
    std::string bytes;         // format-32 items as native longs
    bool incremental = false;  // came in INCR pieces
};

// A request sent to the CLIPBOARD owner and not yet answered: a paste in progress.
struct PendingRead {
    XWindowId window = 0;  // the test's requestor window, destroyed by finish_read
    unsigned long property = 0;
    bool answered = false;  // set by finish_read when the owner answered, refusing or not
};
PendingRead start_read(XvfbSession& session, const char* target);
// Waits up to `timeout` for the answer, follows INCR; nothing when the owner refuses or is silent.
std::optional<Received> finish_read(XvfbSession& session, PendingRead& read,
                                    std::chrono::milliseconds timeout = 5s);
// Asks the CLIPBOARD owner for `target` (an atom name) and follows INCR; nothing when the owner
// refuses or does not answer within seconds.
std::optional<Received> read_clipboard(XvfbSession& session, const char* target);
// Reads a whole property and deletes it; nothing when it is absent.
std::optional<Received> take_property(_XDisplay* display, XWindowId window, unsigned long property);
// When `answer` announces an incremental transfer (type INCR, its property already taken), reads
// the pieces into it; false when they stop coming. `window` must select PropertyChangeMask.
bool follow_incr(_XDisplay* display, XWindowId window, unsigned long property, Received& answer);
// The names of the atoms in a format-32 ATOM answer (TARGETS).
std::vector<std::string> atom_names(XvfbSession& session, const std::string& bytes);
