#include "support/xvfb_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

constexpr auto poll_interval = 10ms;

// The current environment with env's variables added or replaced, as "NAME=value" strings.
std::vector<std::string> environment_with(const EnvVars& env) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view item(*entry);
        bool replaced = false;
        for (const auto& [name, value] : env)
            replaced = replaced || (item.size() > name.size() && item.starts_with(name) &&
                                    item[name.size()] == '=');
        if (!replaced) out.emplace_back(item);
    }
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Forks a child that dies with the test process; argv[0] is looked up in PATH. Everything the
// child needs is prepared before the fork.
pid_t spawn(std::vector<std::string> argv, const EnvVars& env, int keep_fd, bool quiet) {
    std::vector<std::string> environment = environment_with(env);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (quiet) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
    }
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

void end_process(pid_t& pid, int signal_number) {
    if (pid <= 0) return;
    kill(pid, signal_number);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

Atom atom(XvfbSession& session, const char* name) {
    return XInternAtom(session.display, name, False);
}

// The 32-bit items of a window property (returned as longs by Xlib), empty when absent.
std::vector<long> cardinals(XvfbSession& session, XWindowId window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(session.display, window, atom(session, name), 0, 64, False,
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
    if (XGetWindowProperty(session.display, window, atom(session, name), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
}

bool is_viewer(XvfbSession& session, XWindowId window, pid_t pid) {
    std::vector<long> owner = cardinals(session, window, "_NET_WM_PID");
    if (!owner.empty()) return owner[0] == pid;
    XClassHint hint{};
    if (!XGetClassHint(session.display, window, &hint)) return false;
    bool match = hint.res_class && std::strcmp(hint.res_class, "TavrelWindow") == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// Depth-first over the tree: a window manager puts clients inside frames.
std::optional<XWindowId> search(XvfbSession& session, XWindowId window, pid_t pid) {
    XWindowAttributes attributes{};
    if (is_viewer(session, window, pid) &&
        XGetWindowAttributes(session.display, window, &attributes) &&
        attributes.map_state == IsViewable)
        return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(session.display, window, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<XWindowId> found;
    for (unsigned i = 0; i < count && !found; ++i) found = search(session, children[i], pid);
    if (children) XFree(children);
    return found;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while we look

}  // namespace

XvfbSession::~XvfbSession() {
    if (display) XCloseDisplay(display);
    end_process(window_manager_pid, SIGTERM);
    end_process(server_pid, SIGTERM);
}

bool start_xvfb(XvfbSession& session, const XvfbOptions& options, std::string& error) {
    XSetErrorHandler(ignore_x_errors);
    int fds[2];
    if (pipe(fds) != 0) return error = "pipe failed", false;
    std::string screen =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    session.server_pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                screen, "-nolisten", "tcp", "-noreset"},
                               {}, fds[1], true);
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return error = "Xvfb did not start", false;
    session.display_name = ":" + number;
    session.display = XOpenDisplay(session.display_name.c_str());
    if (!session.display) return error = "cannot connect to " + session.display_name, false;
    if (!options.window_manager) return true;

    session.window_manager_pid =
        spawn({"openbox", "--sm-disable"}, {{"DISPLAY", session.display_name}}, -1, true);
    // A manager announces itself with _NET_SUPPORTING_WM_CHECK and _NET_WORKAREA once ready.
    Window root = DefaultRootWindow(session.display);
    bool ready = wait_until([&] {
        return !cardinals(session, root, "_NET_SUPPORTING_WM_CHECK").empty() &&
               cardinals(session, root, "_NET_WORKAREA").size() >= 4;
    });
    if (!ready) return error = "openbox did not start", false;
    return true;
}

ViewerProcess::~ViewerProcess() {
    if (pid > 0 && !exit_code) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool launch_viewer(const XvfbSession& session, const std::vector<std::string>& args,
                   const EnvVars& env, ViewerProcess& viewer) {
    std::vector<std::string> argv{TAVREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    EnvVars all{{"DISPLAY", session.display_name}};
    all.insert(all.end(), env.begin(), env.end());
    viewer.pid = spawn(argv, all, -1, false);
    return viewer.pid > 0;
}

std::optional<int> wait_for_exit(ViewerProcess& viewer, std::chrono::milliseconds timeout) {
    wait_until(
        [&] {
            int status = 0;
            if (waitpid(viewer.pid, &status, WNOHANG) != viewer.pid) return false;
            viewer.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeout);
    return viewer.exit_code;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

std::optional<XWindowId> find_viewer_window(XvfbSession& session, pid_t pid) {
    return search(session, DefaultRootWindow(session.display), pid);
}

std::optional<XWindowId> wait_for_viewer_window(XvfbSession& session, pid_t pid,
                                                std::chrono::milliseconds timeout) {
    std::optional<XWindowId> window;
    wait_until([&] { return (window = find_viewer_window(session, pid)).has_value(); }, timeout);
    return window;
}

XRect client_rect(XvfbSession& session, XWindowId window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(session.display, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(session.display, window, DefaultRootWindow(session.display), 0, 0, &x, &y,
                          &child);
    return {x, y, attributes.width, attributes.height};
}

XRect outer_rect(XvfbSession& session, XWindowId window) {
    XRect rect = client_rect(session, window);
    std::vector<long> extents = cardinals(session, window, "_NET_FRAME_EXTENTS");  // l, r, t, b
    if (extents.size() < 4) return rect;
    return {rect.x - static_cast<int>(extents[0]), rect.y - static_cast<int>(extents[2]),
            rect.width + static_cast<int>(extents[0] + extents[1]),
            rect.height + static_cast<int>(extents[2] + extents[3])};
}

XRect work_area(XvfbSession& session) {
    Window root = DefaultRootWindow(session.display);
    std::vector<long> area = cardinals(session, root, "_NET_WORKAREA");
    if (area.size() >= 4)
        return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                static_cast<int>(area[3])};
    Screen* screen = DefaultScreenOfDisplay(session.display);
    return {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
}

std::string window_title(XvfbSession& session, XWindowId window) {
    std::string title = text_property(session, window, "_NET_WM_NAME");
    return title.empty() ? text_property(session, window, "WM_NAME") : title;
}

void press_key(XvfbSession& session, XWindowId window, const char* keysym_name) {
    XRect rect = client_rect(session, window);
    XTestFakeMotionEvent(session.display, -1, rect.x + rect.width / 2, rect.y + rect.height / 2,
                         CurrentTime);
    XSetInputFocus(session.display, window, RevertToParent, CurrentTime);
    KeyCode code = XKeysymToKeycode(session.display, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(session.display, code, True, CurrentTime);
    XTestFakeKeyEvent(session.display, code, False, CurrentTime);
    XSync(session.display, False);
}

void click(XvfbSession& session, int x, int y, unsigned button) {
    XTestFakeMotionEvent(session.display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(session.display, button, True, CurrentTime);
    XTestFakeButtonEvent(session.display, button, False, CurrentTime);
    XSync(session.display, False);
}

void request_close(XvfbSession& session, XWindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(session, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(session, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(session.display, window, False, NoEventMask, &event);
    XSync(session.display, False);
}

std::uint32_t pixel_at(XvfbSession& session, int x, int y) {
    XImage* image = XGetImage(session.display, DefaultRootWindow(session.display), x, y, 1, 1,
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}
