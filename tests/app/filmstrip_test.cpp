// The strip on the headless window: showing, hiding, hover, clicks, double clicks, the wheel
// and the toolbar, all through the real window procedure.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "platform/canvas.h"
#include "platform/headless/headless.h"
#include "render/overlay.h"
#include "render/renderer.h"
#include "support/windowed_app.h"

namespace headless = platform::headless;
using namespace platform;

namespace {

LPARAM point_lparam(int x, int y) {
    return static_cast<LPARAM>(static_cast<std::uint16_t>(x) |
                               static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}

WPARAM wheel_wparam(int delta) {
    return static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16;
}

std::string path_of(std::int32_t index) { return fmt::format("/pics/{}.jpg", index); }

std::shared_ptr<DecodedImage> image_for(const std::string& path, std::uint32_t width) {
    const std::uint8_t pixel[4] = {10, 20, 30, 255};
    auto image = std::make_shared<DecodedImage>();
    image->path = path;
    image->bitmap = create_device_bitmap(pixel, 1, 1, 4);
    image->width = width;
    image->height = width * 3 / 4;
    image->bytes = 4;
    return image;
}

// Twenty listed files, every one already in the image cache, file 10 on screen. The decode
// service is never started: navigation shows cached images at once.
struct FilmstripTest : WindowedAppTest {
    int w = 0;
    int h = 0;

    void SetUp() override {
        WindowedAppTest::SetUp();
        app->image_cache = std::make_unique<BitmapCache>(0x10000000);
        app->thumb_cache = std::make_unique<BitmapCache>(0x1800000);
        app->decode_service = std::make_unique<DecodeService>();
        auto list = std::make_shared<Navigation::Result>();
        for (std::int32_t i = 0; i < 20; ++i) {
            list->files.push_back(path_of(i));
            app->image_cache->insert(image_for(path_of(i), 400), false);
        }
        list->index = 10;
        app->file_list = list;
        app->file_list_ready = true;
        app->go_to(path_of(10), 10);
        w = static_cast<int>(app->renderer->width);
        h = static_cast<int>(app->renderer->height);
        ASSERT_GE(w, 900);  // room for the toolbar
    }

    void send(UINT message, WPARAM wparam, int x, int y) {
        app->window_proc(message, wparam, point_lparam(x, y));
    }
    void move(int x, int y) { send(WM_MOUSEMOVE, 0, x, y); }
    void click(int x, int y) { send(WM_LBUTTONDOWN, MK_LBUTTON, x, y); }
    void show() {
        move(w / 2, h - 1);
        ASSERT_TRUE(app->filmstrip.visible);
    }
    // The centre of the cell of file `index` or of button `id` in the last layout.
    Point cell_centre(std::int32_t index) const {
        for (const FilmstripCell& c : app->filmstrip.cells)
            if (c.index == index)
                return {static_cast<int>((c.left + c.right) / 2),
                        static_cast<int>((c.top + c.bottom) / 2)};
        ADD_FAILURE() << "no cell for " << index;
        return {};
    }
    Point button_centre(std::int32_t id) const {
        for (const ToolbarButton& b : app->filmstrip.buttons)
            if (b.id == id)
                return {static_cast<int>((b.left + b.right) / 2),
                        static_cast<int>((b.top + b.bottom) / 2)};
        ADD_FAILURE() << "no button " << id;
        return {};
    }
    int frames() const { return headless::last_frame(app->hwnd).count; }
    bool hide_timer() const { return headless::timer_pending(app->hwnd, TIMER_FILMSTRIP_HIDE); }
    std::string log() const { return read_whole_file(app->log_path); }
    static std::size_t occurrences(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(FilmstripTest, ShowsAtTheBottomEdgeAndHides600msAfterLeaving) {
    move(w / 2, h - 25);
    EXPECT_FALSE(app->filmstrip.visible);
    move(w / 2, h - 24);
    EXPECT_TRUE(app->filmstrip.visible);
    const std::string shown = log();
    EXPECT_EQ(occurrences(shown, "] filmstrip: show\r\n"), 1u);
    EXPECT_NE(shown.find(fmt::format("] filmstrip: info 10.jpg (400 x 300)     11 / 20\r\n")),
              std::string::npos);
    EXPECT_NE(shown.find(fmt::format("] filmstrip: geometry start=5 count=11 cellw=92 cellh=68 "
                                     "gap=6 margin=12 top={} striph=80 curcx={:.1f}\r\n",
                                     h - 80, w / 2.0)),
              std::string::npos);

    // Leaving arms the timer once; more moves outside do not restart it.
    move(w / 2, 100);
    EXPECT_TRUE(hide_timer());
    headless::advance_ms(300);
    move(w / 2, 200);
    headless::advance_ms(299);
    EXPECT_TRUE(app->filmstrip.visible);
    const std::uint64_t generation = app->thumb_generation;
    headless::advance_ms(1);
    EXPECT_FALSE(app->filmstrip.visible);
    EXPECT_FALSE(hide_timer());
    EXPECT_EQ(app->thumb_generation, generation + 1);
    EXPECT_NE(log().find("] filmstrip: hide\r\n"), std::string::npos);

    // Coming back into the strip while the hide is pending keeps it; the geometry is logged
    // again after every show.
    show();
    EXPECT_EQ(occurrences(log(), "] filmstrip: geometry "), 2u);
    move(w / 2, 100);
    move(w / 2, h - 40);
    EXPECT_FALSE(hide_timer());
    EXPECT_FALSE(app->filmstrip_hide_pending);
    headless::advance_ms(5000);
    EXPECT_TRUE(app->filmstrip.visible);
    // Repaints that change nothing add no lines.
    app->paint();
    EXPECT_EQ(occurrences(log(), "] filmstrip: geometry "), 2u);
}

TEST_F(FilmstripTest, ShowBandFollowsTheDpiScale) {
    headless::set_dpi(192);
    move(w / 2, h - 49);
    EXPECT_FALSE(app->filmstrip.visible);
    move(w / 2, h - 48);
    EXPECT_TRUE(app->filmstrip.visible);
}

// The DPI is a display setting: read when it changes, never per paint, and the strip follows at
// once without waiting for the pointer to move.
TEST_F(FilmstripTest, DpiChangeRepaintsTheStripAtTheNewScaleAndPaintsDoNotAskForIt) {
    show();
    const int reads = headless::dpi_reads();
    for (int i = 0; i < 10; ++i) app->paint();
    EXPECT_EQ(headless::dpi_reads(), reads);
    const int frames = headless::last_frame(app->hwnd).count;
    const float height = static_cast<float>(h) - app->filmstrip.strip_top;
    headless::set_dpi(192);
    EXPECT_GT(headless::last_frame(app->hwnd).count, frames) << "repainted at once";
    EXPECT_EQ(app->filmstrip.scale, 2.0f);
    EXPECT_NEAR(static_cast<float>(h) - app->filmstrip.strip_top, 2.0f * height, 2.0f);
    EXPECT_EQ(headless::dpi_reads(), reads + 1);
}

TEST_F(FilmstripTest, DraggingIntoTheBandNeitherShowsNorHovers) {
    app->panning = true;
    move(w / 2, h - 1);
    EXPECT_FALSE(app->filmstrip.visible);
    app->panning = false;
    show();
    const Point zoom = button_centre(BUTTON_ZOOM_IN);
    app->panning = true;
    move(zoom.x, zoom.y);
    EXPECT_EQ(app->hovered_button, 0u);
}

TEST_F(FilmstripTest, HoverFollowsTheButtonsAndRepaintsOnChange) {
    show();
    const Point zoom = button_centre(BUTTON_ZOOM_IN);
    int before = frames();
    move(zoom.x, zoom.y);
    EXPECT_EQ(app->hovered_button, static_cast<std::uint32_t>(BUTTON_ZOOM_IN));
    EXPECT_GT(frames(), before);
    OverlayModel overlay;
    app->build_overlay(overlay);
    ASSERT_EQ(overlay.buttons.size(), 7u);
    EXPECT_TRUE(overlay.buttons[0].hovered);
    EXPECT_FALSE(overlay.buttons[1].hovered);

    before = frames();
    move(zoom.x + 1, zoom.y);
    EXPECT_EQ(frames(), before);  // same button: no repaint
    move(w / 2, h - 77);          // strip background
    EXPECT_EQ(app->hovered_button, 0u);
    EXPECT_GT(frames(), before);

    // The pointer left the strip (arming the hide) and the hover is still set, as when it
    // left the window from a button: the hide clears it and takes the strip off the screen.
    move(w / 2, 100);
    app->hovered_button = BUTTON_ZOOM_IN;
    before = frames();
    headless::advance_ms(600);
    EXPECT_EQ(app->hovered_button, 0u);
    EXPECT_GT(frames(), before);
    const headless::Frame frame = headless::last_frame(app->hwnd);
    const std::uint8_t* strip = &frame.bytes[(static_cast<std::size_t>(h - 40) * w + 20) * 4];
    const std::uint8_t* above = &frame.bytes[(static_cast<std::size_t>(h / 2) * w + 20) * 4];
    EXPECT_EQ(std::vector<std::uint8_t>(strip, strip + 4), std::vector<std::uint8_t>(above, above + 4))
        << "the strip's band is gone from the frame";
}

TEST_F(FilmstripTest, CellsShowCachedThumbnailsElsePlaceholders) {
    app->thumb_cache->insert(image_for(path_of(11), 68), false);
    show();
    OverlayModel overlay;
    app->build_overlay(overlay);
    ASSERT_EQ(overlay.cells.size(), 11u);
    for (const OverlayCell& cell : overlay.cells) {
        EXPECT_EQ(cell.bitmap != nullptr, cell.index == 11) << cell.index;
        EXPECT_EQ(cell.current, cell.index == 10);
    }
    EXPECT_EQ(overlay.caption, "10.jpg (400 x 300)     11 / 20");

    // Hidden: nothing but the scale.
    move(w / 2, 100);
    headless::advance_ms(600);
    OverlayModel hidden;
    app->build_overlay(hidden);
    EXPECT_FALSE(hidden.visible);
    EXPECT_TRUE(hidden.cells.empty());
    EXPECT_TRUE(hidden.buttons.empty());
    EXPECT_TRUE(hidden.caption.empty());
}

TEST_F(FilmstripTest, ClickOnACellNavigates) {
    show();
    const Point next = cell_centre(12);
    click(next.x, next.y);
    EXPECT_EQ(app->current_index, 12);
    EXPECT_EQ(app->nav_direction, +1);
    EXPECT_FALSE(app->panning);  // the press did not reach the drag

    const Point previous = cell_centre(8);
    click(previous.x, previous.y);
    EXPECT_EQ(app->current_index, 8);
    EXPECT_EQ(app->nav_direction, -1);
}

TEST_F(FilmstripTest, ClickOnTheCurrentCellOnlyActsWhileANavigationIsPending) {
    show();
    const Point current = cell_centre(10);
    const std::size_t hits = occurrences(log(), "] cache: hit ");
    click(current.x, current.y);
    EXPECT_EQ(occurrences(log(), "] cache: hit "), hits);
    EXPECT_FALSE(app->panning);

    // A decode of file 11 is awaited: clicking file 10 goes back to it.
    app->pending_index = 11;
    click(current.x, current.y);
    EXPECT_EQ(occurrences(log(), "] cache: hit /pics/10.jpg"), 2u);
    EXPECT_EQ(app->nav_direction, -1);
}

TEST_F(FilmstripTest, ClickOnACellBeyondTheListIsIgnored) {
    show();
    const Point last = cell_centre(15);
    // The listing shrank after the last layout.
    app->file_list->files.resize(12);
    click(last.x, last.y);
    EXPECT_EQ(app->current_index, 10);
    EXPECT_FALSE(app->panning);
}

TEST_F(FilmstripTest, ClickOnTheBackgroundIsTakenAndElsewhereDrags) {
    show();
    click(w / 2, h - 78);
    EXPECT_FALSE(app->panning);
    send(WM_LBUTTONUP, 0, w / 2, h - 78);
    // Above the strip the press goes on to the input mapping.
    app->view_mode = VIEW_CUSTOM;
    click(w / 2, h / 2);
    EXPECT_TRUE(app->panning);
    send(WM_LBUTTONUP, 0, w / 2, h / 2);
}

TEST_F(FilmstripTest, WheelOverTheStripSteps) {
    show();
    const float fit = app->scale;
    app->window_proc(WM_MOUSEWHEEL, wheel_wparam(-120), point_lparam(w / 2, h - 10));
    EXPECT_EQ(app->current_index, 11);
    app->window_proc(WM_MOUSEWHEEL, wheel_wparam(120), point_lparam(w / 2, h - 10));
    app->window_proc(WM_MOUSEWHEEL, wheel_wparam(120), point_lparam(w / 2, h - 10));
    EXPECT_EQ(app->current_index, 9);
    EXPECT_FLOAT_EQ(app->scale, fit);

    // At the last file the step does not wrap.
    app->go_to(path_of(19), 19);
    app->window_proc(WM_MOUSEWHEEL, wheel_wparam(-120), point_lparam(w / 2, h - 10));
    EXPECT_EQ(app->current_index, 19);
}

TEST_F(FilmstripTest, DoubleClickInTheStripNeverTogglesImmersive) {
    ASSERT_TRUE(app->immersive);
    show();
    send(WM_LBUTTONDBLCLK, MK_LBUTTON, w / 2, h - 78);
    EXPECT_TRUE(app->immersive);
    const Point cell = cell_centre(12);
    send(WM_LBUTTONDBLCLK, MK_LBUTTON, cell.x, cell.y);
    EXPECT_TRUE(app->immersive);
    EXPECT_EQ(app->current_index, 10);  // only the single press navigates

    const Point next = button_centre(BUTTON_NEXT);
    send(WM_LBUTTONDBLCLK, MK_LBUTTON, next.x, next.y);
    EXPECT_TRUE(app->immersive);
    EXPECT_EQ(app->current_index, 11);

    // Above the strip it is a double click on the picture.
    send(WM_LBUTTONDBLCLK, MK_LBUTTON, w / 2, h / 2);
    EXPECT_FALSE(app->immersive);
}

TEST_F(FilmstripTest, ZoomButtonsZoomAboutTheWindowCentre) {
    // The window's shape at twice its size: zoomed in, the pan is free both ways, so a zoom
    // about any other point would move it.
    app->current_image->width = static_cast<std::uint32_t>(2 * w);
    app->current_image->height = static_cast<std::uint32_t>(2 * h);
    app->fit_to_window();
    show();
    const float fit = app->scale;
    const Point zoom = button_centre(BUTTON_ZOOM_IN);
    click(zoom.x, zoom.y);
    EXPECT_FLOAT_EQ(app->scale, fit * 1.25f);
    EXPECT_NEAR(app->pan_x, 0.0f, 0.5f);
    EXPECT_NEAR(app->pan_y, 0.0f, 0.5f);
}

TEST_F(FilmstripTest, ToolbarButtonsRunTheirCommands) {
    show();
    const float fit = app->scale;
    struct Press {
        std::int32_t id;
        float scale;
        std::int32_t view_mode, rotation, index;
    };
    // Each row is the state after its press, in sequence.
    const Press presses[] = {
        {BUTTON_ZOOM_IN, fit * 1.25f, VIEW_CUSTOM, 0, 10},
        {BUTTON_ZOOM_OUT, fit, VIEW_FIT, 0, 10},  // back at Fit
        {BUTTON_ACTUAL_SIZE, 1.0f, VIEW_ACTUAL, 0, 10},
        {BUTTON_ACTUAL_SIZE, fit, VIEW_FIT, 0, 10},
        {BUTTON_ROTATE_LEFT, -1, VIEW_FIT, 3, 10},
        {BUTTON_ROTATE_RIGHT, -1, VIEW_FIT, 0, 10},
        {BUTTON_NEXT, -1, VIEW_FIT, 0, 11},
        {BUTTON_PREVIOUS, -1, VIEW_FIT, 0, 10},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(testing::Message() << "button " << p.id);
        const Point at = button_centre(p.id);
        click(at.x, at.y);
        EXPECT_FALSE(app->panning);
        if (p.scale > 0) {
            EXPECT_FLOAT_EQ(app->scale, p.scale);
        }
        EXPECT_EQ(app->view_mode, p.view_mode);
        EXPECT_EQ(app->rotation, p.rotation);
        EXPECT_EQ(app->current_index, p.index);
    }
    // Unknown ids do nothing.
    app->press_button(0);
    app->press_button(8);
    EXPECT_EQ(app->current_index, 10);
    EXPECT_EQ(app->view_mode, VIEW_FIT);
}

}  // namespace
