#include "support/windowed_app.h"

#include "platform/headless/headless.h"
#include "render/renderer.h"

void WindowedAppTest::SetUp() {
    platform::headless::reset();
    app = std::make_unique<App>();
    app->log_path = folder.file("timing.log");
    ASSERT_TRUE(app->main_window.create(nullptr, "a.gif", app.get()));
    app->hwnd = app->main_window.hwnd;
    app->refresh_dpi();
    app->renderer = std::make_unique<Renderer>();
    ASSERT_TRUE(app->renderer->init(app->hwnd));
    platform::show_window(app->hwnd);
    platform::headless::pump();
}

void WindowedAppTest::TearDown() {
    app.reset();
    platform::headless::reset();
}
