#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, FirstArgumentIsAnOptionOnlyWhenItStartsWithTwoDashes) {
    struct Case {
        std::vector<std::string> argv;
        CommandAction action;
        const char* argument;
    };
    const Case cases[] = {
        {{"tavrel"}, CommandAction::open, ""},
        {{"tavrel", ""}, CommandAction::open, ""},
        {{"tavrel", "a.jpg", "--version"}, CommandAction::open, "a.jpg"},
        {{"tavrel", "--version", "a.jpg"}, CommandAction::version, ""},
        {{"tavrel", "--help"}, CommandAction::help, ""},
        {{"tavrel", "./--help"}, CommandAction::open, "./--help"},
        {{"tavrel", "-h"}, CommandAction::open, "-h"},  // one dash: a file name
        {{"tavrel", "--"}, CommandAction::unknown_option, "--"},
        {{"tavrel", "--helpme"}, CommandAction::unknown_option, "--helpme"},
    };
    for (const Case& c : cases) {
        CommandLine line = parse_command_line(c.argv);
        EXPECT_EQ(line.action, c.action) << c.argv.back();
        EXPECT_EQ(line.argument, c.argument) << c.argv.back();
    }
}

}  // namespace
