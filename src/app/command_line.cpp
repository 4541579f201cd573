/*
 * Turns the argument list into one action by looking only at the first argument after the
 * program's own name; the version and usage texts are also built here.
 */
#include "app/command_line.h"

#include <fmt/format.h>

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    // With nothing beyond the program's name, the default CommandLine results: open, with an empty
    // path.
    if (arguments.size() < 2) return {};
    std::string_view first = arguments[1];
    // Anything not starting with "--" is a path, kept exactly as given, even a lone "-".
    if (!first.starts_with("--")) return {CommandAction::open, std::string(first)};
    if (first == "--version") return {CommandAction::version, {}};
    if (first == "--help") return {CommandAction::help, {}};
    // Any other "--" argument, including a bare "--", comes back with its own text.
    return {CommandAction::unknown_option, std::string(first)};
}

std::string version_text() {
    return fmt::format("tavrel {}\nCopyright (c) 2026 The Tavrel developers\nMIT License", TAVREL_VERSION);
}

std::string_view usage_text() {
    return "Usage: tavrel IMAGE\n"
           "       tavrel --version | --help\n"
           "\n"
           "Shows IMAGE and steps through the images of its folder in natural order.\n"
           "A file whose name starts with \"--\" is opened as ./--name.\n"
           "\n"
           "Keys: Right/Left next/previous, wheel zoom, 1 fit/actual size, R rotate,\n"
           "Ctrl+C copy, F11 framed window, Escape quit. See tavrel(1).\n";
}
