#pragma once
// The cross-built Windows viewer run by Wine on the display of scripts/wine-session, which also
// holds the prefix and keeps one wineserver up: the same X requests as the Linux end-to-end
// tests, aimed at tavrel.exe.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"
#include "support/xvfb_session.h"

// A Linux path as Wine's drive Z: names it.
std::string windows_path(std::string_view unix_path);

// Where a test keeps a screenshot to look at: build/windows/e2e-screenshots/NAME.
std::string screenshot_path(std::string_view name);

class WineViewerTest : public testing::Test {
  protected:
    // Skipped where there is no wine; a failure outside scripts/wine-session.
    void SetUp() override;
    // Runs tavrel.exe with the arguments and waits for its window; a viewer started before is
    // ended first. The timing log is `log`, emptied; the language is English unless env says
    // otherwise.
    void start(const std::vector<std::string>& args, const EnvVars& env = {});
    // Runs another program of the Windows build (say "clipboard_reader.exe") to its end.
    std::optional<int> run_windows_program(std::string_view name,
                                           const std::vector<std::string>& args);

    XvfbSession session;
    TempFolder temp;
    std::string log = temp.file("timings.log");
    std::unique_ptr<ViewerProcess> viewer;
    XWindowId window = 0;
};
