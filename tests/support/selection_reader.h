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

// Asks the CLIPBOARD owner for `target` (an atom name) and follows INCR; nothing when the owner
// refuses or does not answer within seconds.
std::optional<Received> read_clipboard(XvfbSession& session, const char* target);
// The names of the atoms in a format-32 ATOM answer (TARGETS).
std::vector<std::string> atom_names(XvfbSession& session, const std::string& bytes);
