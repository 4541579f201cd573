// The pure parts of the X11 input translation and monitor choice.

#include <gtest/gtest.h>

#include <vector>

#include "platform/x11/input_translate.h"
#include "platform/x11/monitor_pick.h"

namespace {

using namespace platform;
using namespace platform::x11;

// Takes the low 16 bits as a signed word, so 0xFFFF reads back as -1.
std::int16_t low_word(std::uint64_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
// The same for bits 16 to 31, the y or wheel-delta half.
std::int16_t high_word(std::uint64_t v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }

TEST(X11Input, KeysymsMapToWindowsVirtualKeys) {
    struct Case {
        unsigned long keysym;
        int vk;
    };
    // Upper- and lower-case letters give the same key code. Keypad digits get their own codes,
    // distinct from the main-row digits. Keypad keysyms without NumLock map to navigation keys.
    // Keysyms with no key code, such as dead keys or "!", give 0.
    const Case cases[] = {
        {XK_1, 0x31},
        {XK_KP_1, VK_NUMPAD1},  // keypad 1 is never the main '1'
        {XK_KP_0, VK_NUMPAD0},
        {XK_KP_9, 0x69},
        {XK_KP_End, VK_END},  // keypad without NumLock
        {XK_0, 0x30},
        {XK_9, 0x39},
        {XK_a, 0x41},
        {XK_A, 0x41},
        {XK_c, 0x43},
        {XK_R, 0x52},
        {XK_z, 0x5A},
        {XK_Escape, VK_ESCAPE},
        {XK_Left, VK_LEFT},
        {XK_Right, VK_RIGHT},
        {XK_Up, VK_UP},
        {XK_Down, VK_DOWN},
        {XK_F1, VK_F1},
        {XK_F10, VK_F10},
        {XK_F11, VK_F11},
        {XK_F12, VK_F12},
        {XK_Shift_L, VK_SHIFT},
        {XK_Shift_R, VK_SHIFT},
        {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU},
        {XK_KP_Enter, VK_RETURN},
        {XK_Home, VK_HOME},
        {XK_Next, VK_NEXT},
        {XK_space, VK_SPACE},
        {XK_Prior, VK_PRIOR},
        {XK_BackSpace, VK_BACK},
        {XK_equal, 0xBB},  // + with Shift on a US keyboard
        {XK_plus, 0xBB},   // its own key on a German one: Windows names both VK_OEM_PLUS
        {XK_minus, 0xBD},
        {XK_KP_Add, 0x6B},
        {XK_KP_Subtract, 0x6D},
        {XK_dead_acute, 0},
        {XK_exclam, 0},
    };
    // std::hex prints the failing keysym in hexadecimal.
    for (const Case& c : cases) EXPECT_EQ(keysym_to_vk(c.keysym), c.vk) << std::hex << c.keysym;
}

TEST(X11Input, ModifierStateAndSystemKeys) {
    // X reports the state before the event; the key of the event counts as already applied.
    const Modifiers shift_pressed = modifiers_after(0, VK_SHIFT, true);
    EXPECT_TRUE(shift_pressed.shift);
    const Modifiers control_released = modifiers_after(ControlMask, VK_CONTROL, false);
    EXPECT_FALSE(control_released.control);
    // A non-modifier key leaves the held modifiers as they were.
    const Modifiers ctrl_c = modifiers_after(ControlMask, 0x43, true);
    EXPECT_TRUE(ctrl_c.control);
    EXPECT_FALSE(ctrl_c.shift);

    struct Case {
        unsigned state;
        int vk;
        bool system;
    };
    // Held Alt, the Alt key itself and F10 (with or without Shift) make a system key. Alt together
    // with Control does not.
    const Case cases[] = {
        {0, 0x43, false},
        {Mod1Mask, 0x43, true},  // Alt+C
        {Mod1Mask, VK_F11, true},
        {0, VK_MENU, true},  // the Alt key itself
        {0, VK_F10, true},
        {ShiftMask, VK_F10, true},
        {Mod1Mask | ControlMask, 0x43, false},  // Ctrl+Alt stays an ordinary key
        {ShiftMask, 0x52, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_system_key(c.vk, modifiers_after(c.state, c.vk, true)), c.system)
            << "state " << c.state << " vk " << c.vk;
    }
}

TEST(X11Input, PointsSurviveAsSignedWords) {
    struct Case {
        int x, y;
    };
    // The last case covers both ends of the signed 16-bit range.
    const Case cases[] = {{0, 0}, {5, 7}, {-1, -1}, {-300, 20}, {1919, -45}, {32767, -32768}};
    for (const Case& c : cases) {
        const LPARAM l = pack_point(c.x, c.y);
        // The packed value must stay inside the low 32 bits and never go negative, even for
        // negative coordinates.
        EXPECT_GE(l, 0);
        EXPECT_LE(l, 0xFFFFFFFFLL);
        EXPECT_EQ(low_word(static_cast<std::uint64_t>(l)), c.x);
        EXPECT_EQ(high_word(static_cast<std::uint64_t>(l)), c.y);
    }
    EXPECT_EQ(pack_size(1920, 1080), LPARAM{(1080 << 16) | 1920});
    // 40000 does not fit a signed word, but it round-trips because sizes are packed as unsigned
    // words.
    EXPECT_EQ(pack_size(40000, 2), LPARAM{(2 << 16) | 40000});  // sizes are unsigned words
}

TEST(X11Input, WheelDeltaSignAndKeyFlags) {
    // The wheel delta sits in the high word, signed, with key flags in the low word.
    EXPECT_EQ(high_word(wheel_wparam(Button4, 0)), WHEEL_DELTA);   // away from the user
    EXPECT_EQ(high_word(wheel_wparam(Button5, 0)), -WHEEL_DELTA);  // towards the user
    EXPECT_EQ(wheel_wparam(Button5, MK_CONTROL) & 0xFFFF, MK_CONTROL);

    struct Case {
        unsigned state, button;
        bool pressed;
        WPARAM flags;
    };
    // Flags describe the state after the event: the pressed button is added and the released one
    // removed. Button 0 stands for plain motion.
    const Case cases[] = {
        {0, Button1, true, MK_LBUTTON},    // the pressed button is already down
        {Button1Mask, Button1, false, 0},  // and the released one already up
        {Button1Mask | ControlMask, 0, false, MK_LBUTTON | MK_CONTROL},  // motion
        {Button1Mask, Button3, true, MK_LBUTTON | MK_RBUTTON},
        {ShiftMask, Button3, false, MK_SHIFT},
    };
    for (const Case& c : cases) EXPECT_EQ(mouse_key_flags(c.state, c.button, c.pressed), c.flags);
}

TEST(X11Input, DoubleClickDecision) {
    struct Press {
        const void* window;
        unsigned button;
        std::uint32_t time;
        int x, y;
        bool double_click;
    };
    // a and b serve only as two distinct window addresses.
    int a = 0, b = 0;
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    // A pair needs the same window and button, at most 500 ms between presses, and at most 2
    // pixels of movement on each axis. A completed double click resets the tracker. In the wrap
    // case, unsigned subtraction gives 0x10 - 0xFFFFFF00 = 272 ms.
    const Case cases[] = {
        {"second press completes", {{&a, 1, 1000, 10, 10, false}, {&a, 1, 1200, 10, 10, true}}},
        {"a third press starts over",
         {{&a, 1, 0, 5, 5, false},
          {&a, 1, 100, 5, 5, true},
          {&a, 1, 200, 5, 5, false},
          {&a, 1, 300, 5, 5, true}}},
        {"500 ms is still in time", {{&a, 1, 1000, 0, 0, false}, {&a, 1, 1500, 0, 0, true}}},
        {"501 ms is too late", {{&a, 1, 1000, 0, 0, false}, {&a, 1, 1501, 0, 0, false}}},
        {"late press arms a new pair",
         {{&a, 1, 0, 0, 0, false}, {&a, 1, 900, 0, 0, false}, {&a, 1, 1000, 0, 0, true}}},
        {"inside the 4x4 box", {{&a, 1, 0, 10, 10, false}, {&a, 1, 10, 12, 8, true}}},
        {"outside the box", {{&a, 1, 0, 10, 10, false}, {&a, 1, 10, 13, 10, false}}},
        {"another button between",
         {{&a, 1, 0, 0, 0, false}, {&a, 3, 50, 0, 0, false}, {&a, 1, 100, 0, 0, false}}},
        {"another window", {{&a, 1, 0, 0, 0, false}, {&b, 1, 50, 0, 0, false}}},
        {"server time wraps", {{&a, 1, 0xFFFFFF00u, 0, 0, false}, {&a, 1, 0x10, 0, 0, true}}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh tracker so no earlier press can complete a pair.
        ClickTracker tracker;
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            const Press& p = c.presses[i];
            EXPECT_EQ(register_press(tracker, p.window, p.button, p.time, p.x, p.y), p.double_click)
                << c.name << ", press " << i;
        }
    }
}

TEST(X11Input, XftDpiFromResources) {
    struct Case {
        const char* resources;
        unsigned dpi;
    };
    // Only the exact resource name Xft.dpi counts. A fractional value is rounded (120.6 gives
    // 121), and an empty, non-numeric or negative value gives 0.
    const Case cases[] = {
        {"Xft.dpi:\t96\n", 96},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi: 120.6", 121},
        {"", 0},
        {"Xft.dpi:\n", 0},
        {"Xft.dpi:\tlarge\n", 0},
        {"Xft.dpi:\t-96\n", 0},
        {"Xft.dpix:\t96\nmy.Xft.dpi:\t96\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_xft_dpi(c.resources), c.dpi) << c.resources;
}

TEST(X11Monitors, NearestAndMostOverlapping) {
    // Two side-by-side monitors, the right one higher up.
    const std::vector<Rect> monitors = {{0, 0, 1920, 1080}, {1920, -200, 3840, 880}};
    EXPECT_EQ(nearest_to_point(monitors, {100, 100}), 0);
    EXPECT_EQ(nearest_to_point(monitors, {1919, 500}), 0);
    EXPECT_EQ(nearest_to_point(monitors, {1920, 500}), 1);  // right edges are outside
    EXPECT_EQ(nearest_to_point(monitors, {2500, -150}), 1);
    // A point off every monitor goes to the nearest one.
    EXPECT_EQ(nearest_to_point(monitors, {5000, 0}), 1);  // off every monitor
    // An empty monitor list gives -1.
    EXPECT_EQ(nearest_to_point({}, {0, 0}), -1);

    // The overlap with monitor 0 is 120 by 400 and with monitor 1 is 280 by 400, so monitor 1
    // wins.
    EXPECT_EQ(most_overlap(monitors, {1800, 0, 2200, 400}), 1);
    // Here monitor 0 covers 920 columns against 80 for monitor 1.
    EXPECT_EQ(most_overlap(monitors, {1000, 0, 2000, 400}), 0);
    EXPECT_EQ(most_overlap(monitors, {-900, 2000, -100, 2400}), 0);  // no overlap: nearest

    const Rect box = bounding_box(monitors);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, -200);
    EXPECT_EQ(box.right, 3840);
    EXPECT_EQ(box.bottom, 1080);
    // Rectangles that only touch at x = 1920 have an empty intersection.
    EXPECT_TRUE(is_empty(intersect(monitors[0], {1920, 0, 2000, 10})));
}

}  // namespace
