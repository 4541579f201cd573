#pragma once
// What the command line asks for: an image to open, or one of the few options.

#include <string>
#include <string_view>
#include <vector>

enum class CommandAction { open, version, help, unknown_option };

struct CommandLine {
    CommandAction action = CommandAction::open;
    std::string argument;  // the path to open (empty when none), or the unknown option
};

// Only the first argument counts. One starting with "--" is an option, never a file: a file
// named so is opened as "./--name".
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// "tavrel 1.1.0", the copyright and the licence, a line each.
std::string version_text();
// A few lines: how to start the viewer, its options, where the keys are described.
std::string_view usage_text();
