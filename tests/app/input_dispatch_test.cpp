// Mouse input through App::window_proc: the wheel delta and the pointer that the mapping fills
// in must reach the zoom and the drag.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/app.h"
#include "decode/decoded.h"
#include "pipeline/decode_service.h"
#include "platform/canvas.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "support/temp_folder.h"

namespace {

using namespace platform;

LPARAM point_lparam(int x, int y) {
    return static_cast<LPARAM>(static_cast<std::uint16_t>(x) |
                               static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}

WPARAM wheel_wparam(int delta) {
    return static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16;
}

// A 4000 x 2000 image in a 1000 x 1000 client: Fit is 0.25 with room to pan once zoomed.
struct InputApp {
    TempFolder folder;
    App app;

    InputApp() {
        app.log_path = folder.file("timing.log");
        app.renderer = std::make_unique<Renderer>();
        app.renderer->width = 1000;
        app.renderer->height = 1000;
        app.decode_service = std::make_unique<DecodeService>();
        const std::uint8_t pixel[4] = {10, 20, 30, 255};
        auto image = std::make_shared<DecodedImage>();
        image->path = "/pics/a.jpg";
        image->bitmap = platform::create_device_bitmap(pixel, 1, 1, 4);
        image->width = 4000;
        image->height = 2000;
        app.current_image = image;
        app.current_path = image->path;
        app.has_image = true;
        app.fit_to_window();
    }
};

TEST(InputDispatch, WheelZoomsAroundThePointerAndDragPans) {
    InputApp t;
    App& app = t.app;
    ASSERT_FLOAT_EQ(app.scale, 0.25f);

    app.window_proc(WM_MOUSEWHEEL, wheel_wparam(120), point_lparam(100, 500));
    EXPECT_FLOAT_EQ(app.scale, 0.3125f);
    // The image point under the pointer stays put: its left edge was at 0, x=100 is 400 px in.
    EXPECT_FLOAT_EQ(app.pan_x, 100.0f - 400.0f * 0.3125f - (1000.0f - 1250.0f) / 2.0f);

    const float pan_before = app.pan_x;
    app.window_proc(WM_LBUTTONDOWN, MK_LBUTTON, point_lparam(500, 500));
    app.window_proc(WM_MOUSEMOVE, MK_LBUTTON, point_lparam(480, 500));
    app.window_proc(WM_LBUTTONUP, 0, point_lparam(480, 500));
    EXPECT_FLOAT_EQ(app.pan_x, pan_before - 20.0f);

    app.window_proc(WM_MOUSEWHEEL, wheel_wparam(-120), point_lparam(500, 500));
    EXPECT_FLOAT_EQ(app.scale, 0.25f);
}

}  // namespace
