/*
 * Runs the cross-built Windows programs under Wine against an existing X display for end-to-end
 * tests. SetUp checks for wine on PATH, DISPLAY, WINEPREFIX and a built tavrel.exe, and connects
 * the shared XvfbSession. start and run_windows_program then launch through that session with wine
 * as argv[0], and wait on the X side for a window or an exit. Unix paths given to the Windows
 * programs are rewritten into Wine's Z: form.
 */
#include "support/wine_viewer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Wine starts slowly on a loaded machine: the first window may take seconds.
constexpr auto wine_start_timeout = 40s;

bool wine_installed() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const std::size_t end = folders.find(':');
        const std::string folder(folders.substr(0, end));
        // Checks each PATH entry for an executable named wine. Empty entries are skipped rather
        // than taken as the current directory.
        if (!folder.empty() && access((folder + "/wine").c_str(), X_OK) == 0) return true;
        folders = end == std::string_view::npos ? "" : folders.substr(end + 1);
    }
    return false;
}

std::string windows_program(std::string_view name) {
    return (std::filesystem::path(TAVREL_WINDOWS_DIR) / name).string();
}

}  // namespace

std::string windows_path(std::string_view unix_path) {
    std::string out = "Z:";
    // No escaping is done: "/tmp/a b/x.png" becomes "Z:\tmp\a b\x.png". Only absolute Unix paths
    // name the right file, since a relative one is prefixed just the same.
    for (char c : unix_path) out += c == '/' ? '\\' : c;
    return out;
}

std::string screenshot_path(std::string_view name) {
    const auto folder = std::filesystem::path(TAVREL_WINDOWS_DIR) / "e2e-screenshots";
    // create_directories does nothing if the folder already exists, and throws if it cannot be
    // made.
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

void WineViewerTest::SetUp() {
    if (!wine_installed()) GTEST_SKIP() << "wine is not installed";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && std::getenv("WINEPREFIX"))
        << "run inside scripts/wine-session (it makes the prefix, the display and the server)";
    std::string error;
    ASSERT_TRUE(connect_display(session, display, error)) << error;
    ASSERT_TRUE(std::filesystem::exists(windows_program("tavrel.exe")))
        << "build the Windows tree first (make windows-test-build)";
}

void WineViewerTest::start(const std::vector<std::string>& args, const EnvVars& env) {
    // UTF-8 command lines (non-ASCII names); English unless the test picks a language.
    EnvVars all = {{"TAVREL_TIMING", windows_path(log)},
                   {"LANG", "C.UTF-8"},
                   {"LC_ALL", ""},
                   {"LC_MESSAGES", ""},
                   {"LANGUAGE", ""}};
    // A caller's entry replaces any earlier entry of the same name, whether a default or an
    // earlier caller entry. Passing LANG, for example, removes the C.UTF-8 default.
    for (const auto& [name, value] : env) {
        auto same = [&](const auto& item) { return item.first == name; };
        std::erase_if(all, same);
        all.emplace_back(name, value);
    }
    std::vector<std::string> argv{"wine", windows_program("tavrel.exe")};
    argv.insert(argv.end(), args.begin(), args.end());
    // Replacing viewer destroys the previous ViewerProcess, which kills and reaps it if it has not
    // yet exited.
    viewer = std::make_unique<ViewerProcess>();
    // The old log is removed before launch, so lines from an earlier run cannot satisfy a later
    // wait.
    std::filesystem::remove(log);
    ASSERT_TRUE(launch_program(session, argv, all, *viewer));
    auto found = wait_for_viewer_window(session, viewer->pid, wine_start_timeout);
    // A 0 ms wait_for_exit checks once whether the process has already ended. -1 means it is still
    // running.
    ASSERT_TRUE(found) << "no window; exit code " << wait_for_exit(*viewer, 0ms).value_or(-1);
    window = *found;
}

std::optional<int> WineViewerTest::run_windows_program(std::string_view name,
                                                       const std::vector<std::string>& args) {
    std::vector<std::string> argv{"wine", windows_program(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    ViewerProcess program;
    // Only LANG is set here; launch_program adds DISPLAY and an empty WAYLAND_DISPLAY. nullopt
    // comes back when the fork fails or the program outlives the timeout. In the second case, the
    // program is killed as program goes out of scope.
    if (!launch_program(session, argv, {{"LANG", "C.UTF-8"}}, program)) return std::nullopt;
    return wait_for_exit(program, wine_start_timeout);
}
