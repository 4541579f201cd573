#pragma once
// A stand-in clipboard manager: a second X client owning CLIPBOARD_MANAGER. Asked to
// SAVE_TARGETS, it fetches the listed targets, and one more that is never offered, from the
// CLIPBOARD owner with a single MULTIPLE request, as desktop clipboard managers do (large answers
// incrementally), then answers.

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/selection_reader.h"

struct ClipboardManagerStandIn {
    // Filled by the manager's thread; read them after join().
    std::vector<std::string> asked_to_save;  // the targets the owner listed
    std::map<std::string, Received> saved;   // by target name
    std::vector<std::string> refused;        // targets whose property came back None

    ClipboardManagerStandIn() = default;
    ClipboardManagerStandIn(const ClipboardManagerStandIn&) = delete;
    ClipboardManagerStandIn& operator=(const ClipboardManagerStandIn&) = delete;
    ~ClipboardManagerStandIn();

    // Connects to the display and owns CLIPBOARD_MANAGER before returning; false when it cannot.
    bool start(const std::string& display_name);
    // Waits until the manager has served one SAVE_TARGETS request or given up (after seconds).
    void join();

    std::thread thread;
};

// The test's own name for a target it asks for although no owner offers it.
inline constexpr const char* NEVER_OFFERED_TARGET = "text/x-never-offered";
