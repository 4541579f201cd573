/*
 * Drives an X server for end-to-end tests. It either starts Xvfb, optionally with openbox, or
 * joins an existing display. It launches programs as children that die with the test process, and
 * it inspects and drives windows through Xlib and XTest. XvfbSession owns the connection and the
 * server and manager processes; ViewerProcess owns one child and its exit code. Most helpers end
 * with XSync so the server has handled the requests before the caller looks again. Waits poll
 * every 10 ms through wait_until. A process-wide handler ignores X errors, so queries on vanished
 * windows return empty or zero results.
 */
#include "support/xvfb_session.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/temp_folder.h"

namespace {

constexpr auto poll_interval = 10ms;

// The current environment with env's variables added or replaced, as "NAME=value" strings.
std::vector<std::string> environment_with(const EnvVars& env) {
    std::vector<std::string> out;
    // Entries of environ are kept unless env names them. A match needs the exact name followed by
    // '=', so a PATH entry in env does not remove PATHEXT.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view item(*entry);
        bool replaced = false;
        for (const auto& [name, value] : env)
            replaced = replaced || (item.size() > name.size() && item.starts_with(name) &&
                                    item[name.size()] == '=');
        if (!replaced) out.emplace_back(item);
    }
    // env's variables go last, in env's order; a name given twice in env appears twice.
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// The pointers point into strings, so strings must stay alive and unresized while they are in use.
// The final nullptr ends the array, as exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Forks a child that dies with the test process; argv[0] is looked up in PATH. Everything the
// child needs is prepared before the fork.
pid_t spawn(std::vector<std::string> argv, const EnvVars& env, int keep_fd, bool quiet,
            const std::string& working_dir = {}) {
    std::vector<std::string> environment = environment_with(env);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The child gets SIGKILL when its parent dies. The getppid check catches a parent that died
    // between fork and prctl, because by then the child has already been reparented.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Quiet children send stdout and stderr to /dev/null; stdin is inherited either way.
    if (quiet) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
    }
    // Closes inherited descriptors 3 to 1023 except keep_fd, so Xvfb keeps only the pipe's write
    // end. With -1, none are kept.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(127);
    // execvpe returns only on failure. 127 is the status shells use for a command that could not
    // be run.
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

void end_process(pid_t& pid, int signal_number) {
    // Non-positive pids are ignored, and pid is set to -1 afterwards, so a repeated call does
    // nothing.
    if (pid <= 0) return;
    kill(pid, signal_number);
    // Blocks until the child exits; with SIGTERM, that depends on the child obeying the signal.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

Atom atom(XvfbSession& session, const char* name) {
    return XInternAtom(session.display, name, False);
}

// The first `most` 32-bit items of a window property (returned as longs by Xlib), empty when
// absent.
std::vector<long> cardinals(XvfbSession& session, XWindowId window, const char* name,
                            long most = 64) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // most counts 32-bit units. Xlib returns format-32 data as an array of long, so the items are
    // read as long whatever that type's size is. Any other format, or a missing property, gives an
    // empty vector.
    if (XGetWindowProperty(session.display, window, atom(session, name), 0, most, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        auto* items = reinterpret_cast<long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

std::string text_property(XvfbSession& session, XWindowId window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Reads at most 1024 32-bit units, that is 4096 bytes, so longer text is cut. Only format-8
    // data is accepted, whatever its type.
    if (XGetWindowProperty(session.display, window, atom(session, name), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
}

bool is_viewer(XvfbSession& session, XWindowId window, pid_t pid) {
    std::vector<long> owner = cardinals(session, window, "_NET_WM_PID");
    // _NET_WM_PID decides when present. Windows without it match on WM_CLASS class "TavrelWindow",
    // whichever process owns them.
    if (!owner.empty()) return owner[0] == pid;
    XClassHint hint{};
    if (!XGetClassHint(session.display, window, &hint)) return false;
    bool match = hint.res_class && std::strcmp(hint.res_class, "TavrelWindow") == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// Depth-first over the tree: a window manager puts clients inside frames. The largest viewable
// match wins: Wine maps small helper windows of the same process next to the real one.
void search(XvfbSession& session, XWindowId window, pid_t pid, std::optional<XWindowId>& best,
            long& best_area) {
    XWindowAttributes attributes{};
    // A matching, viewable window ends the descent in that branch. Anything else is searched
    // through its children. IsViewable also requires every ancestor to be mapped.
    if (is_viewer(session, window, pid) &&
        XGetWindowAttributes(session.display, window, &attributes) &&
        attributes.map_state == IsViewable) {
        const long area = long(attributes.width) * attributes.height;
        // Only a strictly larger area wins, so among equal areas the first in tree order stays.
        if (!best || area > best_area) best = window, best_area = area;
        return;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A window destroyed during the walk makes XQueryTree fail, and its subtree is skipped.
    if (!XQueryTree(session.display, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) search(session, children[i], pid, best, best_area);
    if (children) XFree(children);
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while we look

}  // namespace

// The display closes first, then the manager, then the server the manager depends on; end_process
// skips non-positive pids.
XvfbSession::~XvfbSession() {
    if (display) XCloseDisplay(display);
    end_process(window_manager_pid, SIGTERM);
    end_process(server_pid, SIGTERM);
}

bool connect_display(XvfbSession& session, const std::string& display_name, std::string& error) {
    // The handler is process-wide, so it also covers every later request on any connection.
    XSetErrorHandler(ignore_x_errors);
    session.display_name = display_name;
    session.display = XOpenDisplay(display_name.c_str());
    // The comma expression sets error and returns false in one statement.
    if (!session.display) return error = "cannot connect to " + display_name, false;
    return true;
}

bool start_xvfb(XvfbSession& session, const XvfbOptions& options, std::string& error) {
    XSetErrorHandler(ignore_x_errors);
    int fds[2];
    if (pipe(fds) != 0) return error = "pipe failed", false;
    std::string screen =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    // -displayfd makes Xvfb write the display number it picked to fds[1], so no free display has
    // to be guessed. -noreset stops the server from resetting when the last client disconnects.
    session.server_pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                screen, "-nolisten", "tcp", "-noreset"},
                               {}, fds[1], true);
    // The parent closes its copy of the write end, so read sees end of file if Xvfb dies without
    // writing instead of blocking forever.
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return error = "Xvfb did not start", false;
    // If the connection fails, server_pid is already set, and the destructor still ends Xvfb.
    if (!connect_display(session, ":" + number, error)) return false;
    if (!options.window_manager) return true;

    session.window_manager_pid =
        spawn({"openbox", "--sm-disable"}, {{"DISPLAY", session.display_name}}, -1, true);
    // A manager announces itself with _NET_SUPPORTING_WM_CHECK and _NET_WORKAREA once ready.
    Window root = DefaultRootWindow(session.display);
    // Both properties are read on the root window, and a work area counts as ready only with at
    // least four values: x, y, width and height.
    bool ready = wait_until([&] {
        return !cardinals(session, root, "_NET_SUPPORTING_WM_CHECK").empty() &&
               cardinals(session, root, "_NET_WORKAREA").size() >= 4;
    });
    if (!ready) return error = "openbox did not start", false;
    return true;
}

ViewerProcess::~ViewerProcess() {
    // A child whose exit_code was recorded by wait_for_exit has already been reaped. Any other
    // child is killed and reaped here, so none is left running or unreaped.
    if (pid > 0 && !exit_code) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool launch_viewer(const XvfbSession& session, const std::vector<std::string>& args,
                   const EnvVars& env, ViewerProcess& viewer, const std::string& working_dir) {
    // TAVREL_BINARY names the Linux viewer; the test's arguments follow it.
    std::vector<std::string> argv{TAVREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return launch_program(session, argv, env, viewer, working_dir);
}

bool launch_program(const XvfbSession& session, const std::vector<std::string>& argv,
                    const EnvVars& env, ViewerProcess& process, const std::string& working_dir) {
    EnvVars all{{"DISPLAY", session.display_name}};
    // Run from a Wayland desktop, the viewer would pick Wayland: X11 unless a test asks.
    const auto names_wayland = [](const auto& v) { return v.first == "WAYLAND_DISPLAY"; };
    // An empty WAYLAND_DISPLAY is added only when the caller gives none, so a test can still set
    // its own.
    if (std::none_of(env.begin(), env.end(), names_wayland))
        all.emplace_back("WAYLAND_DISPLAY", "");
    all.insert(all.end(), env.begin(), env.end());
    // pid is -1 when fork fails. A child that cannot exec still counts as launched, and later
    // shows exit code 127.
    process.pid = spawn(argv, all, -1, false, working_dir);
    return process.pid > 0;
}

std::optional<int> wait_for_exit(ViewerProcess& viewer, std::chrono::milliseconds timeout) {
    wait_until(
        [&] {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the child is still running. Once the child is
            // reaped, its status is stored in exit_code.
            if (waitpid(viewer.pid, &status, WNOHANG) != viewer.pid) return false;
            // A death by signal is reported as 128 plus the signal number, so SIGKILL gives 137.
            viewer.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeout);
    // nullopt when the timeout passed with the child still running and no code stored before.
    return viewer.exit_code;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the clock, so a zero timeout still checks exactly once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

std::optional<XWindowId> find_viewer_window(XvfbSession& session, pid_t pid) {
    std::optional<XWindowId> best;
    long best_area = 0;
    // The search starts at the root, so windows inside a window manager's frames are found too.
    search(session, DefaultRootWindow(session.display), pid, best, best_area);
    return best;
}

std::optional<XWindowId> wait_for_viewer_window(XvfbSession& session, pid_t pid,
                                                std::chrono::milliseconds timeout) {
    std::optional<XWindowId> window;
    // Every poll walks the whole window tree afresh.
    wait_until([&] { return (window = find_viewer_window(session, pid)).has_value(); }, timeout);
    return window;
}

XRect client_rect(XvfbSession& session, XWindowId window) {
    XWindowAttributes attributes{};
    // An unknown window gives an all-zero rect.
    if (!XGetWindowAttributes(session.display, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child = 0;
    // Gives the client area's top-left corner in root coordinates, without any frame.
    XTranslateCoordinates(session.display, window, DefaultRootWindow(session.display), 0, 0, &x, &y,
                          &child);
    return {x, y, attributes.width, attributes.height};
}

XRect outer_rect(XvfbSession& session, XWindowId window) {
    XRect rect = client_rect(session, window);
    // The frame extents come in the order left, right, top, bottom. A client at (100,80), 640×480,
    // with extents 1,1,25,1 gives (99,55), 642×506. Without the property, the client rect is
    // returned unchanged.
    std::vector<long> extents = cardinals(session, window, "_NET_FRAME_EXTENTS");  // l, r, t, b
    if (extents.size() < 4) return rect;
    return {rect.x - static_cast<int>(extents[0]), rect.y - static_cast<int>(extents[2]),
            rect.width + static_cast<int>(extents[0] + extents[1]),
            rect.height + static_cast<int>(extents[2] + extents[3])};
}

XRect work_area(XvfbSession& session) {
    Window root = DefaultRootWindow(session.display);
    // Only the first four values, the first desktop's area, are used. Without _NET_WORKAREA, the
    // whole default screen is returned.
    std::vector<long> area = cardinals(session, root, "_NET_WORKAREA");
    if (area.size() >= 4)
        return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                static_cast<int>(area[3])};
    Screen* screen = DefaultScreenOfDisplay(session.display);
    return {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
}

std::string window_title(XvfbSession& session, XWindowId window) {
    // Returns the raw bytes of _NET_WM_NAME, or of WM_NAME when the first is absent or empty, in
    // whatever encoding the property uses.
    std::string title = text_property(session, window, "_NET_WM_NAME");
    return title.empty() ? text_property(session, window, "WM_NAME") : title;
}

std::vector<long> icon_sizes(XvfbSession& session, XWindowId window) {
    // _NET_WM_ICON is a run of icons, each given as width, height, then width*height pixels. Up to
    // 2^20 items are fetched.
    const std::vector<long> items = cardinals(session, window, "_NET_WM_ICON", 1 << 20);
    std::vector<long> sizes;
    for (std::size_t at = 0; at + 2 <= items.size();) {
        const long width = items[at], height = items[at + 1];
        const auto pixels = static_cast<std::size_t>(width * height);
        // Any empty, non-square or overrunning icon makes the whole result empty. Items 16,16 plus
        // 256 pixels, then 32,32 plus 1024 pixels, give {16, 32}.
        if (width <= 0 || width != height || pixels > items.size() - at - 2) return {};
        sizes.push_back(width);
        at += 2 + pixels;
    }
    return sizes;
}

void press_key(XvfbSession& session, XWindowId window, const char* keysym_name) {
    key_down(session, window, keysym_name);
    key_up(session, keysym_name);
}

void click(XvfbSession& session, int x, int y, unsigned button) {
    // Screen -1 means the pointer's current screen. Press and release go to whatever lies under
    // the pointer, and XSync waits until the server has handled all three.
    XTestFakeMotionEvent(session.display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(session.display, button, True, CurrentTime);
    XTestFakeButtonEvent(session.display, button, False, CurrentTime);
    XSync(session.display, False);
}

void move_pointer(XvfbSession& session, int x, int y) {
    XTestFakeMotionEvent(session.display, -1, x, y, CurrentTime);
    XSync(session.display, False);
}

void request_close(XvfbSession& session, XWindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(session, "WM_PROTOCOLS");
    event.xclient.format = 32;
    // Sends the WM_PROTOCOLS message carrying WM_DELETE_WINDOW that a window manager sends for its
    // close button.
    event.xclient.data.l[0] = static_cast<long>(atom(session, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask with propagate False delivers the event only to the client that created
    // the window.
    XSendEvent(session.display, window, False, NoEventMask, &event);
    XSync(session.display, False);
}

void set_resources(XvfbSession& session, std::string_view resources) {
    // Replaces the RESOURCE_MANAGER string on the root, which Xlib clients read as their X
    // resources, for example "Xft.dpi: 192\n".
    XChangeProperty(session.display, DefaultRootWindow(session.display), XA_RESOURCE_MANAGER,
                    XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(session.display, False);
}

void set_root_colour_profile(XvfbSession& session, std::string_view icc) {
    Display* display = session.display;
    const Atom property = XInternAtom(display, "_ICC_PROFILE", False);
    // An empty profile deletes the property rather than storing zero bytes.
    if (icc.empty())
        XDeleteProperty(display, DefaultRootWindow(display), property);
    else
        XChangeProperty(display, DefaultRootWindow(display), property, XA_CARDINAL, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(icc.data()),
                        static_cast<int>(icc.size()));
    XSync(display, False);
}

void set_work_area(XvfbSession& session, const XRect& area) {
    const long values[4] = {area.x, area.y, area.width, area.height};
    // Stores four 32-bit values, a single desktop's area, replacing whatever a window manager had
    // set.
    XChangeProperty(session.display, DefaultRootWindow(session.display),
                    atom(session, "_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 4);
    XSync(session.display, False);
}

std::vector<std::string> window_states(XvfbSession& session, XWindowId window) {
    std::vector<std::string> names;
    // Each state item is an atom and is turned into its name; atoms without a name are skipped.
    for (long state : cardinals(session, window, "_NET_WM_STATE")) {
        if (char* name = XGetAtomName(session.display, static_cast<Atom>(state))) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

std::uint32_t pixel_at(XvfbSession& session, int x, int y) {
    XImage* image = XGetImage(session.display, DefaultRootWindow(session.display), x, y, 1, 1,
                              AllPlanes, ZPixmap);
    // 0 when the pixel cannot be read, for example off screen.
    if (!image) return 0;
    // The top byte is dropped, leaving three 8-bit channels, which bright_box and save_png read
    // with red in bits 16–23.
    auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

void key_down(XvfbSession& session, XWindowId window, const char* keysym_name) {
    XRect rect = client_rect(session, window);
    // The pointer moves to the centre of the client area, and focus is set directly on the window,
    // before the key goes down.
    XTestFakeMotionEvent(session.display, -1, rect.x + rect.width / 2, rect.y + rect.height / 2,
                         CurrentTime);
    XSetInputFocus(session.display, window, RevertToParent, CurrentTime);
    KeyCode code = XKeysymToKeycode(session.display, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(session.display, code, True, CurrentTime);
    XSync(session.display, False);
}

void key_up(XvfbSession& session, const char* keysym_name) {
    KeyCode code = XKeysymToKeycode(session.display, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(session.display, code, False, CurrentTime);
    XSync(session.display, False);
}

// Turning repeat off ignores delay and interval and always reports success. Turning it on returns
// whether XKB accepted the rate.
bool set_key_repeat(XvfbSession& session, bool on, unsigned delay_ms, unsigned interval_ms) {
    if (!on) {
        XAutoRepeatOff(session.display);
        XSync(session.display, False);
        return true;
    }
    XAutoRepeatOn(session.display);
    bool rate_set = XkbSetAutoRepeatRate(session.display, XkbUseCoreKbd, delay_ms, interval_ms);
    XSync(session.display, False);
    return rate_set;
}

void listen_for_keys(XvfbSession& session, XWindowId window) {
    // Sets this connection's event mask on the window to key presses only; other clients' masks
    // are unaffected.
    XSelectInput(session.display, window, KeyPressMask);
    XSync(session.display, False);
}

int key_presses_heard(XvfbSession& session, const char* keysym_name) {
    KeyCode code = XKeysymToKeycode(session.display, XStringToKeysym(keysym_name));
    // XSync first, so events already generated have arrived. Every pending event is then drained
    // whatever its type, and new_windows_seen drains the same queue, so each call discards events
    // the other would have counted.
    XSync(session.display, False);
    int presses = 0;
    while (XPending(session.display) > 0) {
        XEvent event;
        XNextEvent(session.display, &event);
        presses += event.type == KeyPress && event.xkey.keycode == code;
    }
    return presses;
}

void watch_new_windows(XvfbSession& session) {
    // SubstructureNotify on the root reports windows created as direct children of the root, not
    // windows nested deeper.
    XSelectInput(session.display, DefaultRootWindow(session.display), SubstructureNotifyMask);
    XSync(session.display, False);
}

int new_windows_seen(XvfbSession& session) {
    XSync(session.display, False);
    int created = 0;
    while (XPending(session.display) > 0) {
        XEvent event;
        XNextEvent(session.display, &event);
        created += event.type == CreateNotify;
    }
    return created;
}

void drag(XvfbSession& session, int x0, int y0, int x1, int y1, int steps) {
    XTestFakeMotionEvent(session.display, -1, x0, y0, CurrentTime);
    XTestFakeButtonEvent(session.display, Button1, True, CurrentTime);
    XSync(session.display, False);
    for (int i = 1; i <= steps; ++i) {
        // Points come from integer division: 0→10 in 3 steps passes 3, 6, 10. With 0 steps, the
        // loop never runs and the button is released where it was pressed.
        XTestFakeMotionEvent(session.display, -1, x0 + (x1 - x0) * i / steps,
                             y0 + (y1 - y0) * i / steps, CurrentTime);
        XSync(session.display, False);
    }
    XTestFakeButtonEvent(session.display, Button1, False, CurrentTime);
    XSync(session.display, False);
}

Screenshot capture(XvfbSession& session, const XRect& rect) {
    Screenshot shot;
    // The rect must lie on screen; otherwise XGetImage fails, and an empty Screenshot is returned.
    XImage* image = XGetImage(session.display, DefaultRootWindow(session.display), rect.x, rect.y,
                              static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                              AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = rect.width;
    shot.height = rect.height;
    shot.pixels.reserve(std::size_t(rect.width) * rect.height);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x)
            shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
}

bool save_png(const Screenshot& shot, const std::string& path) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(shot.pixels.size() * 3);
    for (std::uint32_t p : shot.pixels) {
        rgb.push_back(static_cast<std::uint8_t>(p >> 16));
        rgb.push_back(static_cast<std::uint8_t>(p >> 8));
        rgb.push_back(static_cast<std::uint8_t>(p));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(shot.width);
    image.height = static_cast<png_uint_32>(shot.height);
    image.format = PNG_FORMAT_RGB;
    // Row stride 0 means packed rows of width*3 bytes. The result is false on any libpng error,
    // such as a path that cannot be opened.
    bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

std::vector<std::string> log_messages(const std::string& log_path) {
    std::string text = read_whole_file(log_path);
    // A leading UTF-8 byte order mark is dropped before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // A line still being written has no line feed yet.
    std::size_t last_feed = text.find_last_of('\n');
    // Cuts after the last line feed, so "a\nb" keeps only "a\n".
    text.resize(last_feed == std::string::npos ? 0 : last_feed + 1);
    std::vector<std::string> messages;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Keeps lines that start with '[' and contain "ms] ", taking the text after the first "ms]
        // "; all other lines are skipped.
        std::size_t end = line.find("ms] ");
        if (line.starts_with("[") && end != std::string::npos)
            messages.push_back(line.substr(end + 4));
    }
    return messages;
}

std::vector<std::string> log_marks(const std::string& log_path) {
    std::istringstream lines(read_whole_file(log_path));
    std::vector<std::string> marks;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Unlike log_messages, this keeps an unfinished last line, and the text after the first
        // "MARK " anywhere in a line is taken.
        std::size_t at = line.find("MARK ");
        if (at != std::string::npos) marks.push_back(line.substr(at + 5));
    }
    return marks;
}

std::optional<LogHit> wait_for_log(const std::string& log_path, std::string_view prefix,
                                   std::size_t from, std::chrono::milliseconds timeout) {
    std::optional<LogHit> hit;
    wait_until(
        [&] {
            std::vector<std::string> messages = log_messages(log_path);
            // from skips messages matched before, so passing a previous hit's index plus one waits
            // for the next occurrence. Indexes count complete messages from the start of the file.
            for (std::size_t i = from; i < messages.size(); ++i)
                if (messages[i].starts_with(prefix)) return (hit = LogHit{messages[i], i}), true;
            return false;
        },
        timeout);
    return hit;
}

bool near_colour(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Compares each 8-bit channel on its own. 0x808080 and 0x858078 with tolerance 8 pass, with
    // differences 8, 0 and 5.
    for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

// An ordered list of MARK texts, in the form log_marks returns them.
const std::vector<std::string> shutdown_marks = {"run begin",
                                                 "wm_destroy",
                                                 "run returned",
                                                 "before CoUninitialize",
                                                 "after CoUninitialize",
                                                 "app dtor begin",
                                                 "app dtor end"};

XRect bright_box(const Screenshot& shot) {
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            std::uint32_t p = shot.at(x, y);
            // A pixel counts as bright only when every channel is at least 150, so 0xC8C8C8 counts
            // but 0xFF9000 does not.
            if (((p >> 16) & 0xFF) < 150 || ((p >> 8) & 0xFF) < 150 || (p & 0xFF) < 150) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // With no bright pixel, the result is an all-zero rect. Otherwise the inclusive bounds become
    // a width and height, so x 10..19 gives width 10.
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}
