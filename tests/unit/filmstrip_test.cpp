// The strip's geometry and hit tests.

#include "render/filmstrip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LayoutCase {
    float w, h, s;
    std::int32_t count, current;
    bool toolbar;
    std::int32_t slots, start;
    std::vector<std::int32_t> indices;  // of the cells, left to right
    float first_left;                   // of the first cell
    float previous_left, next_left;     // of the arrows
};

TEST(FilmstripLayout, SlotsCellsAndArrows) {
    const LayoutCase cases[] = {
        // 100 files at 1920 x 1080: 11 slots centred on file 50.
        {1920, 1080, 1, 100, 50, true, 11, 45, {45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55},
         424, 384, 1508},
        {3840, 2160, 2, 100, 50, true, 11, 45, {45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55},
         848, 768, 3016},
        // Too narrow for 5 slots: still 5, reaching past the left edge.
        {400, 600, 1, 100, 50, false, 5, 48, {48, 49, 50, 51, 52}, -42, -82, 454},
        // First and last files leave the slots beyond the folder empty.
        {1920, 1080, 1, 100, 0, true, 11, -5, {0, 1, 2, 3, 4, 5}, 914, 384, 1508},
        {1920, 1080, 1, 100, 99, true, 11, 94, {94, 95, 96, 97, 98, 99}, 424, 384, 1508},
        // Few files: one slot per file, the current one centred.
        {1920, 1080, 1, 3, 0, true, 3, -1, {0, 1}, 914, 776, 1116},
        {1920, 1080, 1, 2, 0, true, 2, 0, {0, 1}, 914, 874, 1116},
        {1920, 1080, 1, 2, 1, true, 2, 1, {1}, 914, 874, 1116},
        {1920, 1080, 1, 1, 0, true, 1, 0, {0}, 914, 874, 1018},
        // The toolbar appears at 900 * s and takes room from the slots. Room for 8 slots gives
        // 7: with the current cell centred, an eighth would push the next arrow off the window.
        {899, 600, 1, 100, 50, false, 7, 47, {47, 48, 49, 50, 51, 52, 53}, 109.5f, 69.5f, 801.5f},
        {900, 600, 1, 100, 50, true, 5, 48, {48, 49, 50, 51, 52}, 208, 168, 704},
        {1799, 1200, 2, 100, 50, false, 7, 47, {47, 48, 49, 50, 51, 52, 53}, 219.5f, 139.5f,
         1603.5f},
        {1800, 1200, 2, 100, 50, true, 5, 48, {48, 49, 50, 51, 52}, 416, 336, 1408},
        // The framed window at 192 dpi on a 1920 x 1080 screen, at file 20 of 20: room for 6.
        {1382, 842, 2, 20, 19, false, 5, 17, {17, 18, 19}, 207, 127, 1199},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " s=" << c.s << " " << c.current
                                        << " of " << c.count);
        Filmstrip strip;
        strip.layout(c.w, c.h, c.s, c.count, c.current);
        EXPECT_EQ(strip.slots, c.slots);
        EXPECT_EQ(strip.start, c.start);
        EXPECT_FLOAT_EQ(strip.strip_top, c.h - 80 * c.s);
        EXPECT_FLOAT_EQ(strip.strip_right, c.w);
        EXPECT_FLOAT_EQ(strip.strip_bottom, c.h);

        std::vector<std::int32_t> indices;
        for (const FilmstripCell& cell : strip.cells) indices.push_back(cell.index);
        EXPECT_EQ(indices, c.indices);
        for (std::size_t k = 0; k < strip.cells.size(); ++k) {
            const FilmstripCell& cell = strip.cells[k];
            EXPECT_EQ(cell.current, cell.index == c.current);
            EXPECT_FLOAT_EQ(cell.left, c.first_left + 98 * c.s * static_cast<float>(k));
            EXPECT_FLOAT_EQ(cell.right - cell.left, 92 * c.s);
            EXPECT_FLOAT_EQ(cell.top, strip.strip_top + 6 * c.s);
            EXPECT_FLOAT_EQ(cell.bottom, strip.strip_top + 74 * c.s);
            // The current file is centred.
            if (cell.current) {
                EXPECT_FLOAT_EQ(cell.left + cell.right, c.w);
            }
        }

        ASSERT_EQ(strip.buttons.size(), c.toolbar ? 7u : 2u);
        const ToolbarButton& previous = strip.buttons[strip.buttons.size() - 2];
        const ToolbarButton& next = strip.buttons.back();
        EXPECT_EQ(previous.id, BUTTON_PREVIOUS);
        EXPECT_EQ(next.id, BUTTON_NEXT);
        EXPECT_FLOAT_EQ(previous.left, c.previous_left);
        EXPECT_FLOAT_EQ(next.left, c.next_left);
        // Wherever the room holds the 5 slots it must, both arrows are on the window.
        const float room = c.w - 2 * (c.toolbar ? 172 : 52) * c.s + 6 * c.s;
        if (room >= 5 * 98 * c.s) {
            EXPECT_GE(previous.left, 0.0f);
            EXPECT_LE(next.right, c.w);
        }
        for (const ToolbarButton* arrow : {&previous, &next}) {
            EXPECT_FLOAT_EQ(arrow->right - arrow->left, 28 * c.s);
            EXPECT_FLOAT_EQ(arrow->top, c.h - 40 * c.s - 22 * c.s);
            EXPECT_FLOAT_EQ(arrow->bottom, c.h - 40 * c.s + 22 * c.s);
        }
    }
}

TEST(FilmstripLayout, ToolbarButtonsAtBothEnds) {
    Filmstrip strip;
    strip.layout(1920, 1080, 2, 10, 5);  // the strip spans y 920..1080, centre 1000
    struct Expected {
        std::int32_t id;
        float left;
        const char* glyph;
        bool icon_font;
    };
    const Expected expected[] = {
        {BUTTON_ZOOM_IN, 24, "\uE8A3", true},     {BUTTON_ZOOM_OUT, 104, "\uE71F", true},
        {BUTTON_ACTUAL_SIZE, 184, "1:1", false},  {BUTTON_ROTATE_LEFT, 1748, "\u21BA", false},
        {BUTTON_ROTATE_RIGHT, 1828, "\u21BB", false},
    };
    ASSERT_EQ(strip.buttons.size(), 7u);
    for (std::size_t i = 0; i < 5; ++i) {
        const ToolbarButton& b = strip.buttons[i];
        EXPECT_EQ(b.id, expected[i].id);
        EXPECT_FLOAT_EQ(b.left, expected[i].left);
        EXPECT_FLOAT_EQ(b.right, expected[i].left + 68);
        EXPECT_FLOAT_EQ(b.top, 972);
        EXPECT_FLOAT_EQ(b.bottom, 1028);
        EXPECT_STREQ(b.glyph, expected[i].glyph);
        EXPECT_EQ(b.icon_font, expected[i].icon_font);
    }
    EXPECT_STREQ(strip.buttons[5].glyph, "\uE76B");
    EXPECT_STREQ(strip.buttons[6].glyph, "\uE76C");
}

// Before the listing (or without a current file) only the toolbar is laid out, and the slots
// of the last layout with files stay for the thumbnail requests.
TEST(FilmstripLayout, WithoutFilesKeepsTheLastSlots) {
    Filmstrip strip;
    strip.layout(1920, 1080, 1, 100, 50);
    for (auto [count, current] : {std::pair{0, 0}, std::pair{100, -1}}) {
        strip.layout(1920, 1080, 1, count, current);
        EXPECT_TRUE(strip.cells.empty());
        EXPECT_EQ(strip.buttons.size(), 5u);
        EXPECT_EQ(strip.start, 45);
        EXPECT_EQ(strip.slots, 11);
        EXPECT_EQ(strip.file_count, count);
        EXPECT_EQ(strip.centre_index, current);
    }
    strip.layout(800, 600, 1, 0, 0);
    EXPECT_TRUE(strip.buttons.empty());
}

TEST(FilmstripHitTest, ClosedRectanglesAndHiddenStrip) {
    Filmstrip strip;
    strip.layout(1920, 1080, 1, 100, 50);
    struct Hit {
        int x, y;
        std::int32_t cell, button;
        bool inside;
    };
    const Hit hits[] = {
        {424, 1006, 45, 0, true},   // the first cell's top left corner
        {516, 1074, 45, 0, true},   // its bottom right corner
        {517, 1040, -1, 0, true},   // the gap between two cells
        {522, 1040, 46, 0, true},
        {960, 1005, -1, 0, true},   // above the cells, inside the strip
        {960, 1000, -1, 0, true},   // the strip's top edge
        {960, 999, -1, 0, false},
        {1920, 1080, -1, 0, true},  // the far corner
        {1921, 1080, -1, 0, false},
        {12, 1026, -1, BUTTON_ZOOM_IN, true},
        {46, 1054, -1, BUTTON_ZOOM_IN, true},
        {47, 1040, -1, 0, true},
        {1908, 1040, -1, BUTTON_ROTATE_RIGHT, true},
        {384, 1018, -1, BUTTON_PREVIOUS, true},
        {412, 1062, -1, BUTTON_PREVIOUS, true},
        {412, 1063, -1, 0, true},
        {1536, 1040, -1, BUTTON_NEXT, true},
    };
    for (const Hit& h : hits) {
        SCOPED_TRACE(testing::Message() << h.x << "," << h.y);
        strip.visible = false;
        EXPECT_EQ(strip.cell_at(h.x, h.y), -1);
        EXPECT_EQ(strip.button_at(h.x, h.y), 0);
        EXPECT_FALSE(strip.contains(h.x, h.y));
        strip.visible = true;
        EXPECT_EQ(strip.cell_at(h.x, h.y), h.cell);
        EXPECT_EQ(strip.button_at(h.x, h.y), h.button);
        EXPECT_EQ(strip.contains(h.x, h.y), h.inside);
    }
}

// In a narrow window cells reach past the client area; only the part inside the strip counts.
TEST(FilmstripHitTest, CellsOutsideTheStripAreNotHit) {
    Filmstrip strip;
    strip.visible = true;
    strip.layout(400, 600, 1, 100, 50);  // first cell from x -42 to 50
    EXPECT_EQ(strip.cell_at(-1, 560), -1);
    EXPECT_EQ(strip.cell_at(0, 560), 48);
}

}  // namespace
