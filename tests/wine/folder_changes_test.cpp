// tavrel.exe under Wine while its folder changes: Home and End, a picture added by another
// program reached with End, and Delete where Wine's shell cannot recycle.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "support/wine_viewer.h"
#include "support/xvfb_session.h"

namespace {

constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

using WineFolder = WineViewerTest;

std::string picture_bytes(std::uint32_t colour) {
    return png_file(solid_image(160, 120, bgra_of(colour)));
}

void expect_centre(XvfbSession& session, std::uint32_t colour) {
    std::uint32_t seen = 0;
    EXPECT_TRUE(wait_until(
        [&] { return near_colour(seen = pixel_at(session, centre_x, centre_y), colour); }, 5s))
        << std::hex << "centre is " << seen << " not " << colour;
}

TEST_F(WineFolder, AddedPictureIsReachedWithEndAndHomeLeadsBack) {
    temp.write("img1.png", picture_bytes(0xE02020));
    temp.write("img10.png", picture_bytes(0x2040E0));
    ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.file("img1.png"))}));
    ASSERT_TRUE(wait_for_log(log, "scan: count=2 index=0 ", 0, 30s));
    expect_centre(session, 0xE02020);

    temp.write("img20.part", picture_bytes(0xE0C020));
    std::filesystem::rename(temp.file("img20.part"), temp.file("img20.png"));
    ASSERT_TRUE(wait_for_log(log, "folder: count=3 "));
    press_key(session, window, "End");
    EXPECT_TRUE(wait_for_log(log, "nav: next idx=2 "));
    expect_centre(session, 0xE0C020);
    press_key(session, window, "Home");
    EXPECT_TRUE(wait_for_log(log, "nav: prev idx=0 "));
    expect_centre(session, 0xE02020);
}

// Wine 8's IFileOperation performs nothing (E_NOTIMPL): the file must stay, on screen and on disk.
TEST_F(WineFolder, DeleteThatCannotRecycleLeavesTheFileInPlace) {
    const std::string a_bytes = picture_bytes(0xE02020);
    temp.write("a.png", a_bytes);
    temp.write("b.png", picture_bytes(0x2040E0));
    ASSERT_NO_FATAL_FAILURE(start({windows_path(temp.file("a.png"))}));
    ASSERT_TRUE(wait_for_log(log, "scan: count=2 index=0 ", 0, 30s));
    press_key(session, window, "Delete");
    auto trashed = wait_for_log(log, "trash: ");
    ASSERT_TRUE(trashed);
    if (!trashed->message.starts_with("trash: failed "))
        GTEST_SKIP() << "this Wine recycles: " << trashed->message;
    EXPECT_EQ(read_whole_file(temp.file("a.png")), a_bytes);
    expect_centre(session, 0xE02020);
    // Nothing was trashed, so there is nothing to bring back.
    const std::size_t from = log_messages(log).size();
    key_down(session, window, "Control_L");
    press_key(session, window, "z");
    key_up(session, "Control_L");
    press_key(session, window, "End");
    EXPECT_TRUE(wait_for_log(log, "nav: next idx=1 ", from));
    EXPECT_FALSE(wait_for_log(log, "trash: ", from, 0ms));
}

}  // namespace
