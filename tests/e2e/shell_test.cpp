// The real viewer under Xvfb: start-up exits, the window's placement, the ways to close it,
// immersive and normal mode, and the saved normal rectangle.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/heic_grid.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

// A 2 x 2 24-bit BMP: the smallest picture that any decoder accepts.
std::string tiny_bmp() {
    auto le = [](std::uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string pixels = std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8) +
                         std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);  // rows padded to 4
    return "BM" + le(54 + 16, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) +
           le(1, 2) + le(24, 2) + le(0, 4) + le(16, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) +
           le(0, 4) + pixels;
}

std::string describe(const XRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// 72 % x 78 % of the work area, centred, as the viewer computes it.
XRect default_normal(const XRect& work) {
    int w = static_cast<int>(static_cast<float>(work.width) * 0.72f);
    int h = static_cast<int>(static_cast<float>(work.height) * 0.78f);
    return {work.x + (work.width - w) / 2, work.y + (work.height - h) / 2, w, h};
}

std::string record(const XRect& r) {
    std::string out;
    for (std::int32_t v : {r.x, r.y, r.width, r.height})
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return out;
}

struct Viewer {
    TempFolder temp;
    std::string image = temp.write("tiny.bmp", tiny_bmp());
    std::string log = temp.file("timings.log");
    EnvVars env{{"TAVREL_TIMING", log}, {"XDG_CONFIG_HOME", temp.file("config")}};
    std::string normal_rect_file = temp.file("config/tavrel/NormalRect");
};

// The frame arrives from the window manager after the move: wait for both.
bool wait_framed_at(XvfbSession& session, XWindowId window, const XRect& outer) {
    return wait_until([&] {
        return outer_rect(session, window) == outer &&
               client_rect(session, window) != outer_rect(session, window);
    });
}

void start_session(XvfbSession& session, bool window_manager) {
    std::string error;
    ASSERT_TRUE(start_xvfb(session, {.window_manager = window_manager}, error)) << error;
}

TEST(Shell, WithoutAUsableFileExitsZeroWithNoWindow) {
    XvfbSession session;
    start_session(session, false);
    Viewer v;
    const std::vector<std::vector<std::string>> cases = {
        {}, {""}, {v.temp.path}, {v.temp.file("missing.jpg")}};
    watch_new_windows(session);
    for (const auto& args : cases) {
        ViewerProcess viewer;
        ASSERT_TRUE(launch_viewer(session, args, v.env, viewer));
        EXPECT_EQ(wait_for_exit(viewer), 0) << (args.empty() ? "no argument" : args[0]);
        EXPECT_FALSE(std::filesystem::exists(v.log)) << "nothing is logged";
        EXPECT_EQ(new_windows_seen(session), 0) << "no window, not even briefly";
    }
}

TEST(Shell, StartThatCannotMakeItsWindowExitsOne) {
    Viewer v;
    // A display that does not exist: the window class cannot be registered.
    XvfbSession nowhere;
    nowhere.display_name = ":9999";
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(nowhere, {v.image}, v.env, viewer));
    EXPECT_EQ(wait_for_exit(viewer), 1);
    EXPECT_EQ(log_marks(v.log), (std::vector<std::string>{"app dtor begin", "app dtor end"}));
}

// "link/.." is where the shell's own commands go: the parent of the link's target.
TEST(Shell, StartPathClimbsOutOfASymlinkedFolderAsTheShellDoes) {
    XvfbSession session;
    start_session(session, false);
    Viewer v;
    std::filesystem::create_directories(v.temp.file("real/sub"));
    std::filesystem::create_directories(v.temp.file("cwd"));
    std::filesystem::create_directory_symlink(v.temp.file("real/sub"), v.temp.file("cwd/link"));
    v.temp.write("real/pic.bmp", tiny_bmp());
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {"link/../pic.bmp"}, v.env, viewer, v.temp.file("cwd")));
    auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window) << "exited with " << wait_for_exit(viewer, 0ms).value_or(-1);
    EXPECT_EQ(window_title(session, *window), "pic.bmp");
    press_key(session, *window, "Escape");
    EXPECT_EQ(wait_for_exit(viewer), 0);
}

TEST(Shell, OpensBorderlessOverTheWorkAreaAndEveryCloseExitsCleanly) {
    XvfbSession session;
    start_session(session, true);
    Viewer v;
    const XRect work = work_area(session);
    enum class Close { escape, right_click, window_manager };
    for (Close way : {Close::escape, Close::right_click, Close::window_manager}) {
        SCOPED_TRACE(static_cast<int>(way));
        ViewerProcess viewer;
        ASSERT_TRUE(launch_viewer(session, {v.image, "ignored-second-argument"}, v.env, viewer));
        auto window = wait_for_viewer_window(session, viewer.pid);
        ASSERT_TRUE(window);
        EXPECT_EQ(window_title(session, *window), "tiny.bmp");
        EXPECT_TRUE(wait_until([&] { return outer_rect(session, *window) == work; }))
            << describe(outer_rect(session, *window)) << " vs work area " << describe(work);
        EXPECT_EQ(client_rect(session, *window), work) << "no frame";

        XRect client = client_rect(session, *window);
        if (way == Close::escape) press_key(session, *window, "Escape");
        if (way == Close::right_click)
            click(session, client.x + client.width / 2, client.y + client.height / 2, 3);
        if (way == Close::window_manager) request_close(session, *window);
        EXPECT_EQ(wait_for_exit(viewer), 0);
        EXPECT_EQ(log_marks(v.log), shutdown_marks);
        EXPECT_FALSE(std::filesystem::exists(v.normal_rect_file)) << "never in normal mode";
    }
}

// Grey noise: slow to decode, as a detailed photograph is.
TestImage noise_tile(std::uint32_t side) {
    TestImage tile{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 255)};
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < tile.bgra.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        tile.bgra[i] = tile.bgra[i + 1] = tile.bgra[i + 2] = static_cast<std::uint8_t>(state >> 24);
    }
    return tile;
}

// A grid of `columns` x `rows` that names one coded tile everywhere: a small file that decodes as
// slowly as a large photograph.
void repeat_first_tile(HeicGridBoxes& grid, std::uint32_t columns, std::uint32_t rows) {
    grid.columns = columns;
    grid.rows = rows;
    grid.width = columns * grid.tile_width;
    grid.height = rows * grid.tile_height;
    grid.tile_ids.assign(std::size_t{columns} * rows, grid.tile_ids[0]);
}

// User and system time the process has run, from /proc.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stol(field);  // utime, stime
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool logged(const std::string& log, std::string_view prefix) {
    for (const std::string& message : log_messages(log))
        if (message.starts_with(prefix)) return true;
    return false;
}

// A cropped grid picture goes to libheif, which cannot be stopped in the middle of one. A second
// viewer decoding a quarter as many tiles at the same time is the clock: it runs as slow as the
// machine.
TEST(Shell, ClosingDoesNotWaitForADecodeThatCannotStop) {
    XvfbSession session;
    start_session(session, false);
    Viewer v;
    HeicLayout layout;
    layout.tile_width = layout.tile_height = 512;
    layout.clap = true;
    const TestImage tile = noise_tile(512);
    // Folders of their own: neither viewer preloads the other's file.
    for (const char* folder : {"clock", "closed"})
        std::filesystem::create_directory(v.temp.file(folder));
    const std::string quarter = heic_grid_file(tile, layout, [](HeicGridBoxes& grid) {
        repeat_first_tile(grid, 6, 6);
    });
    if (quarter.empty()) GTEST_SKIP() << "no HEVC encoder";
    const std::string clock_file = v.temp.write("clock/quarter.heic", quarter);
    const std::string closed_file = v.temp.write(
        "closed/whole.heic",
        heic_grid_file(tile, layout, [](HeicGridBoxes& grid) { repeat_first_tile(grid, 24, 6); }));
    const std::string clock_log = v.temp.file("clock.log");
    EnvVars clock_env = v.env;
    clock_env[0].second = clock_log;

    ViewerProcess clock;
    ASSERT_TRUE(launch_viewer(session, {clock_file}, clock_env, clock));
    ASSERT_TRUE(wait_for_viewer_window(session, clock.pid));
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {closed_file}, v.env, viewer));
    auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    // Half a second of work is far past opening the file: libheif is decoding.
    ASSERT_TRUE(wait_until([&] { return cpu_seconds(viewer.pid) >= 0.5; }, 60s));
    press_key(session, *window, "Escape");
    EXPECT_EQ(wait_for_exit(viewer, 100s), 0);
    EXPECT_FALSE(logged(clock_log, "decode_ms=")) << "closing waited as long as a whole decode";
    EXPECT_FALSE(logged(v.log, "decode_ms=")) << "the decode had ended before the close";
    EXPECT_EQ(log_marks(v.log), shutdown_marks);
    // The clock's picture, as slow to decode, does come.
    EXPECT_TRUE(wait_for_log(clock_log, "decode_ms=", 0, 100s));
}

TEST(Shell, F11SwitchesToTheCentredFramedWindowAndBack) {
    XvfbSession session;
    start_session(session, true);
    Viewer v;
    const XRect work = work_area(session);
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {v.image}, v.env, viewer));
    auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return outer_rect(session, *window) == work; }));

    press_key(session, *window, "F11");
    const XRect normal = default_normal(work);
    EXPECT_TRUE(wait_framed_at(session, *window, normal))
        << describe(client_rect(session, *window)) << " in "
        << describe(outer_rect(session, *window)) << " vs " << describe(normal);

    press_key(session, *window, "F11");
    EXPECT_TRUE(wait_until([&] { return client_rect(session, *window) == work; }))
        << describe(client_rect(session, *window));

    // Two real presses in quick succession make a double click on the picture.
    const auto immersive = wait_for_log(v.log, "mode=immersive");
    ASSERT_TRUE(immersive);
    click(session, work.x + work.width / 2, work.y + work.height / 2, 1);
    click(session, work.x + work.width / 2, work.y + work.height / 2, 1);
    EXPECT_TRUE(wait_for_log(v.log, "mode=normal", immersive->index + 1));
    press_key(session, *window, "Escape");
    EXPECT_EQ(wait_for_exit(viewer), 0);
}

TEST(Shell, NormalRectanglePersistsAcrossRuns) {
    XvfbSession session;
    start_session(session, true);
    Viewer v;
    const XRect work = work_area(session);

    // First run: the default rectangle is used and saved at exit.
    {
        ViewerProcess viewer;
        ASSERT_TRUE(launch_viewer(session, {v.image}, v.env, viewer));
        auto window = wait_for_viewer_window(session, viewer.pid);
        ASSERT_TRUE(window);
        press_key(session, *window, "F11");
        ASSERT_TRUE(wait_framed_at(session, *window, default_normal(work)));
        press_key(session, *window, "Escape");
        ASSERT_EQ(wait_for_exit(viewer), 0);
        EXPECT_EQ(read_whole_file(v.normal_rect_file), record(default_normal(work)));
    }
    // Second run: a rectangle saved earlier is where the normal window comes back.
    const XRect saved{60, 40, 640, 480};
    v.temp.write("config/tavrel/NormalRect", record(saved));
    ViewerProcess viewer;
    ASSERT_TRUE(launch_viewer(session, {v.image}, v.env, viewer));
    auto window = wait_for_viewer_window(session, viewer.pid);
    ASSERT_TRUE(window);
    press_key(session, *window, "F11");
    EXPECT_TRUE(wait_framed_at(session, *window, saved)) << describe(outer_rect(session, *window));
    press_key(session, *window, "Escape");
    ASSERT_EQ(wait_for_exit(viewer), 0);
    EXPECT_EQ(read_whole_file(v.normal_rect_file), record(saved));
}

}  // namespace
