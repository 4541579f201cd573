// tavrel.exe under Wine shows a Display P3 picture in the colours of the display profile Windows
// colour management names for the screen: Wine's sRGB when no colour manager has set the root
// window's _ICC_PROFILE, that profile when one has.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/colour_fixtures.h"
#include "support/image_fixtures.h"
#include "support/wine_viewer.h"
#include "support/xvfb_session.h"

namespace {

constexpr Bgra MID_RED{60, 80, 200};
constexpr int centre_x = 640, centre_y = 400;  // of the 1280 x 800 screen the window covers

std::uint32_t rgb(Bgra c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

struct WineColour : WineViewerTest {
    // The session's display outlives the test: later viewers must find no profile on it.
    void TearDown() override {
        if (session.display) set_root_colour_profile(session, {});
    }
};

TEST_F(WineColour, APictureWithAProfileIsShownInTheDisplaysColours) {
    struct Case {
        const char* name;
        bool root_profile;
        TestSpace display;
    };
    const std::string path =
        temp.write("p3.png", with_png_chunk(png_file(solid_image(200, 200, MID_RED)), "iCCP",
                                            iccp_chunk_data(icc_profile(TestSpace::display_p3))));
    for (const Case& c : {Case{"no colour manager", false, TestSpace::srgb},
                          Case{"_ICC_PROFILE on the root window", true, TestSpace::wide_gamma}}) {
        SCOPED_TRACE(c.name);
        set_root_colour_profile(session, c.root_profile ? icc_profile(c.display) : std::string());
        ASSERT_NO_FATAL_FAILURE(start({windows_path(path)}));
        ASSERT_TRUE(wait_for_log(log, "first_render_ms=", 0, 30s));
        const std::uint32_t wanted = rgb(lcms_convert(TestSpace::display_p3, c.display, MID_RED));
        std::uint32_t seen = 0;
        EXPECT_TRUE(wait_until(
            [&] { return near_colour(seen = pixel_at(session, centre_x, centre_y), wanted, 1); },
            5s))
            << std::hex << "centre is " << seen << ", wanted " << wanted;
    }
}

}  // namespace
