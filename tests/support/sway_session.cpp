#include "support/sway_session.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

constexpr uid_t unprivileged = 65534;  // nobody

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// This process's environment with env's variables replaced or added.
std::vector<std::string> environment_with(const EnvVars& env) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view item(*entry);
        bool replaced = false;
        for (const auto& [name, value] : env)
            replaced = replaced || (item.starts_with(name) && item.size() > name.size() &&
                                    item[name.size()] == '=');
        if (!replaced) out.emplace_back(item);
    }
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// A child that dies with the test process; its standard output goes to out_fd when given,
// else with its standard error to /dev/null when quiet.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, int out_fd,
            bool quiet) {
    std::vector<std::string> env_copy = environment;
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(env_copy);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    if (out_fd >= 0) {
        dup2(out_fd, STDOUT_FILENO);
    } else if (quiet) {
        dup2(null_fd, STDOUT_FILENO);
    }
    if (quiet) dup2(null_fd, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(20ms);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

std::string ipc_socket_in(const std::string& dir) {
    glob_t found{};
    std::string path;
    if (glob((dir + "/sway-ipc.*.sock").c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

// A binary PPM ("P6 w h 255\n" and RGB bytes), as grim writes with -t ppm.
std::optional<Screenshot> parse_ppm(const std::string& bytes) {
    std::size_t at = 0;
    auto field = [&]() -> std::string {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    if (field() != "P6") return std::nullopt;
    Screenshot shot;
    shot.width = std::atoi(field().c_str());
    shot.height = std::atoi(field().c_str());
    if (field() != "255" || shot.width <= 0 || shot.height <= 0) return std::nullopt;
    ++at;  // the one white-space character before the pixels
    const std::size_t count = std::size_t(shot.width) * shot.height;
    if (bytes.size() < at + count * 3) return std::nullopt;
    shot.pixels.resize(count);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    for (std::size_t i = 0; i < count; ++i, p += 3)
        shot.pixels[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    return shot;
}

}  // namespace

SwaySession::~SwaySession() {
    end(pointer_pid);
    end(keyboard_pid);
    end(compositor_pid);
    if (!runtime_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir, ignored);
    }
}

bool start_sway(SwaySession& session, const SwayOptions& options, std::string& error) {
    char dir[] = "/tmp/tavrel-sway-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "no runtime folder";
        return false;
    }
    session.runtime_dir = dir;
    const bool root = getuid() == 0;
    const std::string config = session.runtime_dir + "/config";
    {
        std::ofstream out(config);
        out << "output HEADLESS-1 resolution " << options.width << "x" << options.height
            << " scale " << options.scale << "\n"
            << "default_border none\ndefault_floating_border none\n"
            << "seat * hide_cursor 0\n";
    }
    if (root && (chown(dir, unprivileged, unprivileged) != 0 ||
                 chown(config.c_str(), unprivileged, unprivileged) != 0)) {
        error = "cannot hand the runtime folder over";
        return false;
    }
    std::vector<std::string> argv{"sway", "-c", config};
    if (root) {
        // sway refuses root: it runs as nobody, and root clients reach its sockets all the same.
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                                  "HOME=" + session.runtime_dir,
                                                  "XDG_RUNTIME_DIR=" + session.runtime_dir,
                                                  "WLR_BACKENDS=headless",
                                                  "WLR_RENDERER=pixman",
                                                  "WLR_LIBINPUT_NO_DEVICES=1"};
    session.compositor_pid = spawn(argv, environment, -1, true);
    const bool up = wait_until(
        [&] {
            session.ipc_socket = ipc_socket_in(session.runtime_dir);
            return exited(session.compositor_pid) ||
                   (!session.ipc_socket.empty() &&
                    std::filesystem::exists(session.runtime_dir + "/wayland-1"));
        },
        10s);
    if (!up || session.ipc_socket.empty()) {
        session.compositor_pid = -1;
        error = "sway did not start (is it installed?)";
        return false;
    }
    const std::vector<std::string> client = environment_with(wayland_env(session));
    session.keyboard_pid = spawn({"wtype", "-s", "3600000"}, client, -1, true);
    session.pointer_pid = spawn({TAVREL_VIRTUAL_POINTER}, client, -1, true);
    // Both devices are in the seat once sway lists them.
    const bool devices = wait_until(
        [&] {
            const auto seats = run_client(session, {"swaymsg", "-t", "get_seats"});
            return seats && seats->find("\"capabilities\": 3") != std::string::npos;
        },
        10s);
    if (!devices) {
        error = "the virtual keyboard and pointer did not appear (wtype missing?)";
        return false;
    }
    return true;
}

EnvVars wayland_env(const SwaySession& session) {
    return {{"WAYLAND_DISPLAY", "wayland-1"},
            {"XDG_RUNTIME_DIR", session.runtime_dir},
            {"SWAYSOCK", session.ipc_socket},
            {"DISPLAY", ""}};
}

bool launch_viewer_on(const SwaySession& session, const std::vector<std::string>& args,
                      const EnvVars& env, ViewerProcess& viewer) {
    EnvVars all = wayland_env(session);
    all.insert(all.end(), env.begin(), env.end());
    std::vector<std::string> argv{TAVREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    viewer.pid = spawn(argv, environment_with(all), -1, false);
    return viewer.pid > 0;
}

std::optional<std::string> run_client(const SwaySession& session,
                                      const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    pid_t pid = spawn(argv, environment_with(wayland_env(session)), pipe_fds[1], true);
    close(pipe_fds[1]);
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    int status = -1;
    const bool done = wait_until(
        [&] {
            char buffer[65536];
            ssize_t n = 0;
            while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
            if (waitpid(pid, &status, WNOHANG) != pid) return false;
            while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
            return true;
        },
        timeout);
    close(pipe_fds[0]);
    if (!done) {
        end(pid);
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

bool type_keys(const SwaySession& session, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"wtype"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_client(session, argv).has_value();
}

bool sway_command(const SwaySession& session, const std::string& command) {
    return run_client(session, {"swaymsg", command}).has_value();
}

std::optional<Screenshot> grab_output(const SwaySession& session) {
    const auto bytes = run_client(session, {"grim", "-t", "ppm", "-"});
    return bytes ? parse_ppm(*bytes) : std::nullopt;
}
