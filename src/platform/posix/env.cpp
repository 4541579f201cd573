#include <cstdlib>

#include "platform/system.h"

namespace platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void attach_parent_console() {}

std::string get_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string temp_dir() {
    std::string dir = get_env("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string config_dir() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    std::string dir = get_env("XDG_CONFIG_HOME");
    if (dir.empty() || dir.front() != '/') {
        std::string home = get_env("HOME");
        if (home.empty()) return {};
        dir = home + "/.config";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A viewer started from a file manager must not fill the session log; the timing file is the
// diagnostic channel.
void debug_output(std::string_view) {}

}  // namespace platform
