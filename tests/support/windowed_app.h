#pragma once
// A test fixture: an App with its main window shown on the headless backend and a Renderer, as
// start-up leaves them, logging to a temporary file. Each test adds the services it needs.

#include <gtest/gtest.h>

#include <memory>

#include "app/app.h"
#include "support/temp_folder.h"

struct WindowedAppTest : testing::Test {
    TempFolder folder;
    std::unique_ptr<App> app;

    void SetUp() override;
    void TearDown() override;
};
