#pragma once
// End-to-end harness: a private Xvfb (optionally with openbox), the viewer binary run inside it,
// and the X requests a user would make: find the window, press keys, click, close, read pixels.
// Every wait polls a condition against a deadline; nothing sleeps for a fixed time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// Xlib's types, without including Xlib here.
struct _XDisplay;
using XWindowId = unsigned long;

struct XRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const XRect&) const = default;
};

struct XvfbOptions {
    int width = 1280;
    int height = 800;
    bool window_manager = false;  // run openbox and wait until it manages windows
};

// One private X server; everything it started is ended by the destructor.
struct XvfbSession {
    std::string display_name;      // ":N"
    _XDisplay* display = nullptr;  // the test's own connection
    pid_t server_pid = -1;
    pid_t window_manager_pid = -1;

    XvfbSession() = default;
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;
    ~XvfbSession();
};

// False (with the reason in error) when Xvfb or openbox cannot be started.
bool start_xvfb(XvfbSession& session, const XvfbOptions& options, std::string& error);
// Joins a display someone else runs (nothing is ended at the end); false with the reason.
bool connect_display(XvfbSession& session, const std::string& display_name, std::string& error);

// A viewer process; killed by the destructor if it still runs.
struct ViewerProcess {
    pid_t pid = -1;
    std::optional<int> exit_code;  // set once it has ended (128 + signal when killed)

    ViewerProcess() = default;
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;
    ~ViewerProcess();
};

using EnvVars = std::vector<std::pair<std::string, std::string>>;
// Runs the viewer binary with the arguments on the session's display; env adds or replaces
// variables; working_dir, when given, is the folder it starts in. Output goes to the test's stderr.
bool launch_viewer(const XvfbSession& session, const std::vector<std::string>& args,
                   const EnvVars& env, ViewerProcess& viewer, const std::string& working_dir = {});
// Any program (argv[0] looked up in PATH), the same way.
bool launch_program(const XvfbSession& session, const std::vector<std::string>& argv,
                    const EnvVars& env, ViewerProcess& process,
                    const std::string& working_dir = {});
// The exit code, or nothing when the process still runs at the deadline.
std::optional<int> wait_for_exit(ViewerProcess& viewer, std::chrono::milliseconds timeout = 10s);

// Polls until the condition holds; false at the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// The viewer's mapped top-level window (matched by _NET_WM_PID or WM_CLASS "TavrelWindow"), the
// largest one when there are several.
std::optional<XWindowId> find_viewer_window(XvfbSession& session, pid_t pid);
std::optional<XWindowId> wait_for_viewer_window(XvfbSession& session, pid_t pid,
                                                std::chrono::milliseconds timeout = 10s);

// Client area in root coordinates, and the same grown by _NET_FRAME_EXTENTS (the outer rect).
XRect client_rect(XvfbSession& session, XWindowId window);
XRect outer_rect(XvfbSession& session, XWindowId window);
// _NET_WORKAREA of the first desktop when set, else the whole screen.
XRect work_area(XvfbSession& session);
// _NET_WM_NAME, else WM_NAME.
std::string window_title(XvfbSession& session, XWindowId window);
// The side of each square image in _NET_WM_ICON, in order; empty when unset or malformed.
std::vector<long> icon_sizes(XvfbSession& session, XWindowId window);

// Input through XTest. Keys focus the window first; points are in root coordinates.
void press_key(XvfbSession& session, XWindowId window, const char* keysym_name);
void click(XvfbSession& session, int x, int y, unsigned button);
// Moves the pointer to a root point, buttons up.
void move_pointer(XvfbSession& session, int x, int y);
// A close request as the window manager sends it (WM_DELETE_WINDOW).
void request_close(XvfbSession& session, XWindowId window);

// Keys held and let go separately, for modifiers and auto-repeat; key_down focuses the window.
void key_down(XvfbSession& session, XWindowId window, const char* keysym_name);
void key_up(XvfbSession& session, const char* keysym_name);
// The server's own key repeat, on (with its delay and interval) or off. False when the server
// refuses the rate.
bool set_key_repeat(XvfbSession& session, bool on, unsigned delay_ms = 250,
                    unsigned interval_ms = 30);
// Key presses reach every client that asks for them: the test listens on the viewer's window to
// learn how many presses (auto-repeated ones included) the server sent it.
void listen_for_keys(XvfbSession& session, XWindowId window);
// Presses of the key heard since the last call.
int key_presses_heard(XvfbSession& session, const char* keysym_name);
// Windows created on the screen (CreateNotify on the root) from the call of watch_new_windows on,
// for runs that must show nothing.
void watch_new_windows(XvfbSession& session);
int new_windows_seen(XvfbSession& session);
// A left-button drag between two root points through `steps` motions.
void drag(XvfbSession& session, int x0, int y0, int x1, int y1, int steps = 8);

// Rewrites the root window's RESOURCE_MANAGER as xrdb does (say "Xft.dpi:\t192\n").
void set_resources(XvfbSession& session, std::string_view resources);

// The root window's _ICC_PROFILE as a colour manager sets it; empty takes it away.
void set_root_colour_profile(XvfbSession& session, std::string_view icc);

// The root window's _NET_WORKAREA as a window manager with a panel sets it.
void set_work_area(XvfbSession& session, const XRect& area);
// The names of the states in the window's _NET_WM_STATE.
std::vector<std::string> window_states(XvfbSession& session, XWindowId window);

// 0xRRGGBB of a screen pixel.
std::uint32_t pixel_at(XvfbSession& session, int x, int y);
// Two 0xRRGGBB colours differ by at most `tolerance` in every channel (JPEG and scaling shift
// them).
bool near_colour(std::uint32_t a, std::uint32_t b, int tolerance = 12);

// A rectangle of the screen, 0xRRGGBB per pixel, rows top to bottom.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};
Screenshot capture(XvfbSession& session, const XRect& rect);
// An 8-bit RGB PNG, for looking at what a test saw.
bool save_png(const Screenshot& shot, const std::string& path);
// The bounding box of the bright (text) pixels of a screenshot; empty when there are none.
XRect bright_box(const Screenshot& shot);

// The messages of the viewer's timing log (the text after "[  12.3ms] "), complete lines only;
// MARK lines are left out.
std::vector<std::string> log_messages(const std::string& log_path);
// The MARK lines of the log, the text after "MARK ".
std::vector<std::string> log_marks(const std::string& log_path);
// The marks a clean exit leaves, in order.
extern const std::vector<std::string> shutdown_marks;
// Polls the log for a message starting with `prefix` at position `from` or later, and returns
// that message and its position.
struct LogHit {
    std::string message;
    std::size_t index = 0;
};
std::optional<LogHit> wait_for_log(const std::string& log_path, std::string_view prefix,
                                   std::size_t from = 0, std::chrono::milliseconds timeout = 10s);
