/*
 * Window messages go to map_input on the headless platform, and the tests check the InputAction it
 * returns and the wheel delta and point it writes through its two output pointers. Keys held down
 * come from headless::set_key_down, so headless::reset must run before each case to keep one
 * case's modifiers from reaching the next. The window tests register a class and create a popup so
 * that map_input has a window to turn screen points into client points, or to find the centre of.
 */
#include "app/map_input.h"

#include <gtest/gtest.h>

#include "platform/headless/headless.h"

namespace {

using namespace platform;

// Packs x into the low word and y into the high word, as mouse messages carry them; masking to 16
// bits turns a negative value into its two's complement, so x = -3 travels as 0xFFFD and map_input
// must read it back as signed.
LPARAM point_param(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// The delta goes into the high word, with modifier flags in the low word; going through uint16_t
// first makes -120 become 0xFF88 before the shift, so nothing spills into bits above the high
// word.
WPARAM wheel_param(int delta, WPARAM keys = 0) {
    return (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | keys;
}

// Resets on both sides so that key state left by this test or an earlier one never reaches another
// test.
struct MapInput : ::testing::Test {
    void SetUp() override { headless::reset(); }
    void TearDown() override { headless::reset(); }
};

// Every row uses the same lParam (5, 6) and no window. The rows pin down near misses: the numeric
// pad 0 and 1 do nothing while the top-row 0 and 1 act, "/" needs Shift to become "?", and a zero
// wheel delta counts as zoom out.
TEST_F(MapInput, KeyAndMouseTable) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wparam;
        std::vector<int> keys_down;
        InputAction expected;
    } cases[] = {
        {"Escape", WM_KEYDOWN, VK_ESCAPE, {}, InputAction::LeaveFullscreenOrClose},
        {"Q", WM_KEYDOWN, 0x51, {}, InputAction::Close},
        {"Space", WM_KEYDOWN, VK_SPACE, {}, InputAction::Next},
        {"Page Down", WM_KEYDOWN, VK_NEXT, {}, InputAction::Next},
        {"BackSpace", WM_KEYDOWN, VK_BACK, {}, InputAction::Previous},
        {"Page Up", WM_KEYDOWN, VK_PRIOR, {}, InputAction::Previous},
        {"= and +", WM_KEYDOWN, 0xBB, {}, InputAction::ZoomIn},
        {"Ctrl+plus", WM_KEYDOWN, 0xBB, {VK_CONTROL}, InputAction::ZoomIn},
        {"numeric pad +", WM_KEYDOWN, 0x6B, {}, InputAction::ZoomIn},
        {"-", WM_KEYDOWN, 0xBD, {}, InputAction::ZoomOut},
        {"Ctrl+minus", WM_KEYDOWN, 0xBD, {VK_CONTROL}, InputAction::ZoomOut},
        {"numeric pad -", WM_KEYDOWN, 0x6D, {}, InputAction::ZoomOut},
        {"0", WM_KEYDOWN, 0x30, {}, InputAction::FitToWindow},
        {"numeric pad 0", WM_KEYDOWN, VK_NUMPAD0, {}, InputAction::None},
        {"F", WM_KEYDOWN, 0x46, {}, InputAction::ToggleFullscreen},
        {"S", WM_KEYDOWN, 0x53, {}, InputAction::ToggleSlideshow},
        {"Alt+F", WM_SYSKEYDOWN, 0x46, {VK_MENU}, InputAction::None},
        {"Left", WM_KEYDOWN, VK_LEFT, {}, InputAction::Previous},
        {"Shift+Left", WM_KEYDOWN, VK_LEFT, {VK_SHIFT}, InputAction::Previous},
        {"Right", WM_KEYDOWN, VK_RIGHT, {}, InputAction::Next},
        {"1", WM_KEYDOWN, 0x31, {}, InputAction::ToggleActualSize},
        {"numeric pad 1", WM_KEYDOWN, VK_NUMPAD1, {}, InputAction::None},
        {"Ctrl+C", WM_KEYDOWN, 0x43, {VK_CONTROL}, InputAction::CopyToClipboard},
        {"C", WM_KEYDOWN, 0x43, {}, InputAction::None},
        {"Shift+C", WM_KEYDOWN, 0x43, {VK_SHIFT}, InputAction::None},
        {"R", WM_KEYDOWN, 0x52, {}, InputAction::RotateClockwise},
        {"Ctrl+R", WM_KEYDOWN, 0x52, {VK_CONTROL}, InputAction::RotateClockwise},
        {"Shift+R", WM_KEYDOWN, 0x52, {VK_SHIFT}, InputAction::RotateCounterClockwise},
        {"F11", WM_KEYDOWN, VK_F11, {}, InputAction::ToggleImmersive},
        {"I", WM_KEYDOWN, 0x49, {}, InputAction::ToggleInfo},
        {"? (Shift and the slash key)", WM_KEYDOWN, 0xBF, {VK_SHIFT}, InputAction::ToggleHelp},
        {"/", WM_KEYDOWN, 0xBF, {}, InputAction::None},
        {"F1", WM_KEYDOWN, VK_F1, {}, InputAction::ToggleHelp},
        {"Home", WM_KEYDOWN, VK_HOME, {}, InputAction::First},
        {"End", WM_KEYDOWN, VK_END, {}, InputAction::Last},
        {"Delete", WM_KEYDOWN, VK_DELETE, {}, InputAction::MoveToTrash},
        {"Shift+Delete: never for good", WM_KEYDOWN, VK_DELETE, {VK_SHIFT}, InputAction::MoveToTrash},
        {"Ctrl+Z", WM_KEYDOWN, 0x5A, {VK_CONTROL}, InputAction::UndoTrash},
        {"Z", WM_KEYDOWN, 0x5A, {}, InputAction::None},
        {"other key", WM_KEYDOWN, VK_TAB, {}, InputAction::None},
        {"Escape released", WM_KEYUP, VK_ESCAPE, {}, InputAction::None},
        {"Alt+Escape", WM_SYSKEYDOWN, VK_ESCAPE, {VK_MENU}, InputAction::None},
        {"F10", WM_SYSKEYDOWN, VK_F10, {}, InputAction::None},
        {"drag", WM_MOUSEMOVE, MK_LBUTTON, {}, InputAction::PanMove},
        {"hover", WM_MOUSEMOVE, 0, {}, InputAction::None},
        {"hover, right button", WM_MOUSEMOVE, MK_RBUTTON, {}, InputAction::None},
        {"left down", WM_LBUTTONDOWN, MK_LBUTTON, {}, InputAction::PanBegin},
        {"left up", WM_LBUTTONUP, 0, {}, InputAction::PanEnd},
        {"double click", WM_LBUTTONDBLCLK, MK_LBUTTON, {}, InputAction::ToggleImmersive},
        {"right down", WM_RBUTTONDOWN, MK_RBUTTON, {}, InputAction::None},
        {"right up", WM_RBUTTONUP, 0, {}, InputAction::Close},
        {"wheel away", WM_MOUSEWHEEL, wheel_param(120), {}, InputAction::ZoomIn},
        {"wheel toward", WM_MOUSEWHEEL, wheel_param(-120), {}, InputAction::ZoomOut},
        {"wheel zero", WM_MOUSEWHEEL, wheel_param(0), {}, InputAction::ZoomOut},
        {"context menu", WM_CONTEXTMENU, 0, {}, InputAction::None},
        {"caption double click", WM_NCLBUTTONDBLCLK, HTCAPTION, {}, InputAction::None},
    };
    for (const Case& c : cases) {
        // Clears the keys the previous row held down before this row presses its own.
        headless::reset();
        for (int key : c.keys_down) headless::set_key_down(key, true);
        std::int32_t delta = 0;
        Point point;
        // With a null window, no client-point conversion is possible, yet every row in the table
        // still expects its action.
        EXPECT_EQ(map_input(c.message, c.wparam, point_param(5, 6), nullptr, &delta, &point),
                  c.expected)
            << c.what;
    }
}

// 70000 masked to 16 bits is 4464, which is still positive as int16, so y checks that the low word
// is kept; x = -3 checks the sign is restored.
TEST_F(MapInput, MousePointsAreSignedClientCoordinates) {
    Point point;
    std::int32_t delta = 0;
    EXPECT_EQ(map_input(WM_MOUSEMOVE, MK_LBUTTON, point_param(-3, 70000 & 0xFFFF), nullptr, &delta,
                        &point),
              InputAction::PanMove);
    EXPECT_EQ(point.x, -3);
    EXPECT_EQ(point.y, static_cast<std::int16_t>(70000 & 0xFFFF));
    // A button-down with no delta pointer still writes the point.
    map_input(WM_LBUTTONDOWN, MK_LBUTTON, point_param(640, 2), nullptr, nullptr, &point);
    EXPECT_EQ(point.x, 640);
    EXPECT_EQ(point.y, 2);
}

// The popup's outer rectangle starts at (100, 50). The wheel's screen point (150, 70) becomes
// client (50, 20), the whole -240 of two notches is passed on, and MK_CONTROL in the low word does
// not change the action.
TEST_F(MapInput, WheelGivesDeltaAndScreenPointInClientCoordinates) {
    ASSERT_TRUE(register_window_class({"MapInputTest", default_window_proc, {}}));
    WindowHandle window = create_window("MapInputTest", "", WS_POPUP, {100, 50, 900, 650});
    ASSERT_NE(window, nullptr);
    std::int32_t delta = 0;
    Point point;
    EXPECT_EQ(map_input(WM_MOUSEWHEEL, wheel_param(-240, MK_CONTROL), point_param(150, 70), window,
                        &delta, &point),
              InputAction::ZoomOut);
    EXPECT_EQ(delta, -240);
    EXPECT_EQ(point.x, 50);
    EXPECT_EQ(point.y, 20);
}

// The keys zoom as one notch of the wheel would with the pointer in the middle of the window.
TEST_F(MapInput, ZoomKeysGiveOneWheelStepAtTheWindowCentre) {
    // The window is 801 by 601, so its centre truncates to (400, 300): 801 / 2 = 400 and 601 / 2 =
    // 300.
    ASSERT_TRUE(register_window_class({"MapInputTest", default_window_proc, {}}));
    WindowHandle window = create_window("MapInputTest", "", WS_POPUP, {100, 50, 901, 651});
    ASSERT_NE(window, nullptr);
    const struct {
        WPARAM key;
        InputAction action;
        std::int32_t delta;
    } cases[] = {{0xBB, InputAction::ZoomIn, WHEEL_DELTA},
                 {0x6D, InputAction::ZoomOut, -WHEEL_DELTA}};
    for (const auto& c : cases) {
        std::int32_t delta = 0;
        // Starts at (-1, -1) so that a point left unwritten fails the check.
        Point point{-1, -1};
        EXPECT_EQ(map_input(WM_KEYDOWN, c.key, 0, window, &delta, &point), c.action);
        EXPECT_EQ(delta, c.delta);
        EXPECT_EQ(point.x, 400);
        EXPECT_EQ(point.y, 300);
    }
}

// Here both output pointers take their defaults.
TEST_F(MapInput, WheelWithoutOutputIsZoomOut) {
    // Even a wheel turned away from the user: nothing is read when the delta has nowhere to go.
    EXPECT_EQ(map_input(WM_MOUSEWHEEL, wheel_param(120), point_param(1, 1), nullptr),
              InputAction::ZoomOut);
}

}  // namespace
