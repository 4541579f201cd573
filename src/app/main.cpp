// Process entry: one image path in the first argument, one App for the whole run.

#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// A shell passes paths relative to its folder; the folder listing needs the folder part.
// UTF-8 throughout: std::filesystem would read a plain std::string in the ANSI code page.
std::string absolute_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path given(std::u8string(path.begin(), path.end()));
    const std::filesystem::path absolute = std::filesystem::absolute(given, error);
    if (error) return path;
    const std::u8string normal = absolute.lexically_normal().u8string();
    return std::string(normal.begin(), normal.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
    std::string path = arguments.size() >= 2 ? absolute_path(arguments[1]) : "";
    // Only a regular file is usable; a FIFO or a device would stall the decoder.
    if (platform::path_kind(path) != platform::PathKind::file) return 0;

    if (!platform::init_ui_thread()) return 1;
    platform::share_one_heap();
    int exit_code = 0;
    {
        App app;
        if (!app.init(nullptr, path)) {
            platform::end_ui_thread();
            return 1;
        }
        log_mark("run begin");
        exit_code = platform::run_message_loop();
        log_mark("run returned");
        log_mark("before CoUninitialize");
        platform::end_ui_thread();
        log_mark("after CoUninitialize");
    }
    return exit_code;
}
