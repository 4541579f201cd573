// Process entry: one image path in the first argument, one App for the whole run.

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_line.h"
#include "platform/clipboard.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// A copy outlives the viewer only in the clipboard manager's hands; the window is gone already,
// so the wait is not seen.
void hand_over_clipboard(App& app) {
    using platform::ClipboardHandover;
    const char* outcome = "";
    switch (platform::hand_over_clipboard()) {
        case ClipboardHandover::NotOwner:
            return;
        case ClipboardHandover::NoManager:
            outcome = "no manager";
            break;
        case ClipboardHandover::Saved:
            outcome = "kept by the manager";
            break;
        case ClipboardHandover::Refused:
            outcome = "refused by the manager";
            break;
        case ClipboardHandover::TimedOut:
            outcome = "manager timed out";
            break;
    }
    app.log(fmt::format("clipboard: {}", outcome));
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine command = parse_command_line(platform::command_line_arguments(argc, argv));
    if (command.action != CommandAction::open) platform::attach_parent_console();
    switch (command.action) {
        case CommandAction::version:
            fmt::print("{}\n", version_text());
            return 0;
        case CommandAction::help:
            fmt::print("{}", usage_text());
            return 0;
        case CommandAction::unknown_option:
            fmt::print(stderr, "tavrel: unknown option {}\n{}", command.argument, usage_text());
            return 2;
        case CommandAction::open:
            break;
    }
    std::string path = command.argument;
    // A shell passes paths relative to its folder; the folder listing needs the folder part.
    if (!path.empty()) path = platform::absolute_path(path);
    // Only a regular file is usable; a FIFO or a device would stall the decoder.
    const platform::PathKind kind = platform::path_kind(path);
    if (kind == platform::PathKind::missing && !path.empty()) {
        // Still a success with no window, but a mistyped name is not silent.
        platform::attach_parent_console();
        fmt::print(stderr, "tavrel: {}: no such file\n", command.argument);
    }
    if (kind != platform::PathKind::file) return 0;

    if (!platform::init_ui_thread()) return 1;
    platform::share_one_heap();
    int exit_code = 0;
    {
        App app;
        if (!app.init(nullptr, path)) {
            app.exit_code_at_teardown = 1;
            platform::end_ui_thread();
            return 1;
        }
        log_mark("run begin");
        exit_code = platform::run_message_loop();
        app.exit_code_at_teardown = exit_code;
        log_mark("run returned");
        hand_over_clipboard(app);
        log_mark("before CoUninitialize");
        platform::end_ui_thread();
        log_mark("after CoUninitialize");
    }
    return exit_code;
}
