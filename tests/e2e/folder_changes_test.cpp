// The real viewer under Xvfb while its folder changes: Delete moves the picture to a private
// freedesktop trash and Ctrl+Z brings it back, files added or removed by others join or leave
// the list, and a start file that cannot be shown still has neighbours.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/xvfb_session.h"

namespace {

constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

struct Viewer {
    XvfbSession session;
    TempFolder temp;
    TempFolder data;  // XDG_DATA_HOME: the home trash is data/Trash
    std::string log = data.file("timings.log");
    ViewerProcess viewer;
    XWindowId window = 0;
};

struct Picture {
    const char* name;
    std::uint32_t colour;
};

std::string picture_bytes(std::uint32_t colour) {
    return png_file(solid_image(160, 120, bgra_of(colour)));
}

void start(Viewer& run, const std::vector<Picture>& pictures, const std::string& first) {
    for (const Picture& p : pictures) run.temp.write(p.name, picture_bytes(p.colour));
    std::string error;
    ASSERT_TRUE(start_xvfb(run.session, {}, error)) << error;
    ASSERT_TRUE(launch_viewer(run.session, {run.temp.file(first)},
                              {{"TAVREL_TIMING", run.log}, {"XDG_DATA_HOME", run.data.path}},
                              run.viewer));
    auto window = wait_for_viewer_window(run.session, run.viewer.pid);
    ASSERT_TRUE(window);
    run.window = *window;
    ASSERT_TRUE(wait_for_log(run.log, "scan: "));
}

void expect_centre(Viewer& run, std::uint32_t colour) {
    std::uint32_t seen = 0;
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(seen = pixel_at(run.session, centre_x, centre_y), colour); }, 5s))
        << std::hex << "centre is " << seen << " not " << colour;
}

// The key with a modifier held, or alone when the modifier is null.
void press_with(Viewer& run, const char* modifier, const char* key) {
    if (modifier) key_down(run.session, run.window, modifier);
    press_key(run.session, run.window, key);
    if (modifier) key_up(run.session, modifier);
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// "YYYY-MM-DDThh:mm:ss" and the end of the line.
bool matches_date(std::string_view text) {
    constexpr std::string_view shape = "0000-00-00T00:00:00\n";
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

bool no_failure_shown(const std::string& log) {
    for (const std::string& message : log_messages(log))
        if (message.starts_with("error: ")) return false;
    return true;
}

// Delete shows the next picture, the previous one at the end; each trashed file lies in
// files/ with its record in info/; Ctrl+Z brings them back, the last first, byte for byte.
TEST(FolderChanges, DeleteTrashesAndCtrlZRestoresInReverseOrder) {
    const std::vector<Picture> pictures = {
        {"a.png", 0xE02020}, {"b ü.png", 0x20C040}, {"c.png", 0x2040E0}};
    Viewer run;
    start(run, pictures, "b ü.png");
    expect_centre(run, pictures[1].colour);
    const std::string b_bytes = read_whole_file(run.temp.file("b ü.png"));
    const std::string trash = run.data.file("Trash");

    struct Step {
        const char* modifier;
        const char* key;
        std::uint32_t shown;
        std::vector<const char*> in_folder;
        std::vector<const char*> in_trash;
    };
    const std::vector<Step> steps = {
        {nullptr, "Delete", pictures[2].colour, {"a.png", "c.png"}, {"b ü.png"}},
        // At the end the previous file comes; Shift+Delete trashes as Delete does.
        {"Shift_L", "Delete", pictures[0].colour, {"a.png"}, {"b ü.png", "c.png"}},
        {"Control_L", "z", pictures[2].colour, {"a.png", "c.png"}, {"b ü.png"}},
        {"Control_L", "z", pictures[1].colour, {"a.png", "b ü.png", "c.png"}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        const std::size_t from = log_messages(run.log).size();
        press_with(run, step.modifier, step.key);
        ASSERT_TRUE(wait_for_log(run.log, "trash: ", from));
        expect_centre(run, step.shown);
        for (const char* name : step.in_folder) EXPECT_TRUE(exists(run.temp.file(name))) << name;
        for (const char* name : step.in_trash) {
            EXPECT_FALSE(exists(run.temp.file(name))) << name;
            EXPECT_TRUE(exists(trash + "/files/" + name)) << name;
        }
    }
    EXPECT_EQ(read_whole_file(run.temp.file("b ü.png")), b_bytes);
    EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
    EXPECT_TRUE(std::filesystem::is_empty(trash + "/info"));
    EXPECT_TRUE(no_failure_shown(run.log));
}

TEST(FolderChanges, TrashRecordNamesTheEscapedPathAndTheDate) {
    Viewer run;
    start(run, {{"a.png", 0xE02020}, {"b ü.png", 0x20C040}}, "b ü.png");
    press_key(run.session, run.window, "Delete");
    ASSERT_TRUE(wait_for_log(run.log, "trash: "));
    const std::string info = read_whole_file(run.data.file("Trash/info/b ü.png.trashinfo"));
    ASSERT_EQ(run.temp.path.find_first_of(" %"), std::string::npos) << "a plain temp path";
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + run.temp.path + "/b%20%C3%BC.png\n"))
        << info;
    const std::size_t date = info.find("\nDeletionDate=");
    ASSERT_NE(date, std::string::npos) << info;
    EXPECT_TRUE(matches_date(info.substr(date + 14))) << info;
}

// Ctrl+Z never replaces a file that took the name meanwhile: the trashed one stays in the trash.
TEST(FolderChanges, UndoLeavesAFileThatTookTheNameAlone) {
    Viewer run;
    start(run, {{"a.png", 0xE02020}, {"b.png", 0x20C040}}, "b.png");
    press_key(run.session, run.window, "Delete");
    ASSERT_TRUE(wait_for_log(run.log, "trash: "));
    const std::string newcomer = picture_bytes(0x808080);
    run.temp.write("b.png", newcomer);
    press_with(run, "Control_L", "z");
    EXPECT_TRUE(wait_for_log(run.log, "trash: not restored "));
    EXPECT_EQ(read_whole_file(run.temp.file("b.png")), newcomer);
    EXPECT_EQ(read_whole_file(run.data.file("Trash/files/b.png")), picture_bytes(0x20C040));
}

// A home trash that cannot be made (its place is taken by a file) leaves the picture in place.
TEST(FolderChanges, AFileThatCannotBeTrashedStaysAndIsShown) {
    Viewer run;
    run.data.write("Trash", "not a folder");
    start(run, {{"a.png", 0xE02020}, {"b.png", 0x20C040}}, "a.png");
    expect_centre(run, 0xE02020);
    press_key(run.session, run.window, "Delete");
    EXPECT_TRUE(wait_for_log(run.log, "trash: failed "));
    EXPECT_TRUE(exists(run.temp.file("a.png")));
    expect_centre(run, 0xE02020);
}

// Others change the folder: a new picture is reached with End, a removed one is stepped over
// without a failure screen, and Home leads back to the first.
TEST(FolderChanges, AddedFilesAreReachedAndRemovedOnesSkipped) {
    Viewer run;
    start(run, {{"img1.png", 0xE02020}, {"img2.png", 0x20C040}, {"img10.png", 0x2040E0}},
          "img1.png");
    expect_centre(run, 0xE02020);

    // Written under a name the viewer does not list, then renamed in, as downloads are.
    run.temp.write("img20.part", picture_bytes(0xE0C020));
    std::filesystem::rename(run.temp.file("img20.part"), run.temp.file("img20.png"));
    std::filesystem::remove(run.temp.file("img2.png"));
    ASSERT_TRUE(wait_for_log(run.log, "folder: count=3 "));

    press_key(run.session, run.window, "End");
    EXPECT_TRUE(wait_for_log(run.log, "nav: next idx=2 "));
    expect_centre(run, 0xE0C020);
    press_key(run.session, run.window, "Home");
    EXPECT_TRUE(wait_for_log(run.log, "nav: prev idx=0 "));
    expect_centre(run, 0xE02020);
    press_key(run.session, run.window, "Right");
    EXPECT_TRUE(wait_for_log(run.log, "nav: next idx=1 "));
    expect_centre(run, 0x2040E0);  // img10: img2 is gone
    EXPECT_TRUE(no_failure_shown(run.log));

    // The file on screen goes: its neighbour takes its place.
    std::filesystem::remove(run.temp.file("img10.png"));
    expect_centre(run, 0xE0C020);
}

// A start file that cannot be shown is placed by name among the pictures: the arrows lead on.
TEST(FolderChanges, StartingOnAFileThatCannotBeShownKeepsItsNeighbours) {
    for (const char* name : {"b.jpg", "b.txt"}) {
        SCOPED_TRACE(name);
        Viewer run;
        run.temp.write(name, "plain text, not a picture");
        start(run, {{"a.png", 0xE02020}, {"c.png", 0x2040E0}}, name);
        EXPECT_TRUE(wait_for_log(run.log, "scan: count=3 index=1 "));
        press_key(run.session, run.window, "Right");
        expect_centre(run, 0x2040E0);
        press_key(run.session, run.window, "Left");
        press_key(run.session, run.window, "Left");
        expect_centre(run, 0xE02020);
    }
}

}  // namespace
