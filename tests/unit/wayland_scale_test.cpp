// The Wayland backend's arithmetic of scales (fractional-scale-v1's 1/120 units) and its choice
// at start; sway has no fractional scales, so they are checked here.

#include <gtest/gtest.h>

#include "platform/backend/choose.h"
#include "platform/wayland/scale.h"

namespace {

using namespace platform;
using namespace platform::wayland;

TEST(WaylandScale, DeviceSizeRoundsHalfAwayFromZero) {
    const struct {
        std::int32_t logical, scale, device;
    } cases[] = {
        {1000, 120, 1000},  // 100 %
        {1000, 150, 1250},  // 125 %
        {1001, 180, 1502},  // 150 %: 1501.5 rounds up
        {3, 150, 4},        // 3.75
        {1, 150, 1},        // 1.25
        {1, 180, 2},        // 1.5 rounds up
        {333, 210, 583},    // 175 %: 582.75
        {960, 240, 1920},   // 200 %
        {-3, 180, -5},      // -4.5 away from zero
        {0, 180, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logical << " at " << c.scale);
        EXPECT_EQ(device_length(c.logical, c.scale), c.device);
    }
}

// A size asked for in device pixels comes back the same after the round trip through the
// logical size, at every common scale, so the normal window keeps its saved size.
TEST(WaylandScale, DeviceSizesSurviveTheLogicalRoundTrip) {
    for (std::int32_t scale : {120, 150, 180, 210, 240, 360}) {
        for (std::int32_t device : {640, 801, 1280, 1921}) {
            const std::int32_t back = device_length(logical_length(device, scale), scale);
            EXPECT_LE(std::abs(back - device), scale / 120) << device << " at " << scale;
        }
    }
    EXPECT_EQ(logical_length(1250, 150), 1000);
}

TEST(WaylandScale, PointerLandsOnTheDevicePixelUnderIt) {
    const struct {
        double logical;
        std::int32_t scale, device;
    } cases[] = {
        {10.0, 120, 10}, {10.5, 120, 10}, {10.0, 150, 12},  // 12.5 is pixel 12
        {10.0, 240, 20}, {0.25, 240, 0},  {-0.5, 120, -1},  // left of the window
    };
    for (const auto& c : cases) {
        const auto fixed = static_cast<std::int32_t>(c.logical * 256);
        EXPECT_EQ(device_coordinate(fixed, c.scale), c.device) << c.logical << " at " << c.scale;
    }
}

TEST(WaylandScale, ScaleGivesTheDpiXftWouldGive) {
    EXPECT_EQ(dpi_of_scale(120), 96u);
    EXPECT_EQ(dpi_of_scale(150), 120u);
    EXPECT_EQ(dpi_of_scale(180), 144u);
    EXPECT_EQ(dpi_of_scale(240), 192u);
}

TEST(WaylandScale, BackendChoiceFollowsTheEnvironment) {
    const struct {
        const char* forced;
        const char* wayland_display;
        BackendChoice choice;
    } cases[] = {
        {"", "", BackendChoice::x11},
        {"", "wayland-0", BackendChoice::wayland_if_it_connects},
        {"x11", "wayland-0", BackendChoice::x11},
        {"wayland", "", BackendChoice::wayland},
        {"gtk", "wayland-0", BackendChoice::wayland_if_it_connects},  // unknown: as unset
    };
    for (const auto& c : cases)
        EXPECT_EQ(backend_choice(c.forced, c.wayland_display), c.choice)
            << "TAVREL_BACKEND=" << c.forced << " WAYLAND_DISPLAY=" << c.wayland_display;
}

}  // namespace
