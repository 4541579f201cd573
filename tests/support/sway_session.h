#pragma once
// End-to-end harness for Wayland: a private headless sway (run as an unprivileged user when the
// tests run as root, which sway refuses), the viewer on it, keys through wtype, the pointer
// through swaymsg, screenshots through grim and the clipboard through wl-paste.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb_session.h"

struct SwayOptions {
    int width = 1280;
    int height = 720;
    int scale = 1;  // the output's integer scale
};

// One private compositor with an always-present keyboard and pointer (virtual devices that only
// exist, so that the seat offers both from the start); everything is ended by the destructor.
struct SwaySession {
    std::string runtime_dir;  // XDG_RUNTIME_DIR, holding the sockets and the config
    std::string ipc_socket;   // SWAYSOCK
    pid_t compositor_pid = -1;
    pid_t keyboard_pid = -1;
    pid_t pointer_pid = -1;

    SwaySession() = default;
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;
    ~SwaySession();
};

// False (with the reason in error) when sway or its helpers cannot be started.
bool start_sway(SwaySession& session, const SwayOptions& options, std::string& error);

// What a client of the session needs: WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK, DISPLAY
// emptied so that nothing falls back to X.
EnvVars wayland_env(const SwaySession& session);

// The viewer on the session, env added after the session's.
bool launch_viewer_on(const SwaySession& session, const std::vector<std::string>& args,
                      const EnvVars& env, ViewerProcess& viewer);

// Runs a client of the session to its end and gives its standard output; nothing when it
// failed or outlived the timeout.
std::optional<std::string> run_client(const SwaySession& session,
                                      const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout = 10s);

// wtype's arguments, e.g. {"-k", "Right"} or {"-M", "ctrl", "-k", "c", "-m", "ctrl"}.
bool type_keys(const SwaySession& session, const std::vector<std::string>& args);
// `swaymsg <command>`, e.g. "seat - cursor set 320 200".
bool sway_command(const SwaySession& session, const std::string& command);

// The whole output through grim, in device pixels.
std::optional<Screenshot> grab_output(const SwaySession& session);
