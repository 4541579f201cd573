// The information and key panels' texts and where the panel box goes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/panel_text.h"
#include "render/panel.h"

namespace {

// An exposure is shown as 1/N when its reduced numerator is 1 (10/2500 reduces to 1/250).
// Otherwise it is shown as a decimal (6/10 becomes 0.6), while f-numbers and focal lengths are
// always decimal. A zero numerator or denominator gives empty text.
TEST(PanelText, NumbersAsPhotographersWriteThem) {
    struct Case {
        platform::Rational value;
        const char* exposure;
        const char* f_number;
        const char* focal;
    };
    const Case cases[] = {
        {{1, 250}, "1/250 s", "f/0", "0 mm"},
        {{10, 2500}, "1/250 s", "f/0", "0 mm"},  // unreduced fractions
        {{1, 2}, "1/2 s", "f/0.5", "0.5 mm"},
        {{6, 10}, "0.6 s", "f/0.6", "0.6 mm"},
        {{28, 10}, "2.8 s", "f/2.8", "2.8 mm"},
        {{8, 1}, "8 s", "f/8", "8 mm"},
        {{2350, 100}, "23.5 s", "f/23.5", "23.5 mm"},
        {{0, 1}, "", "", ""},  // a zero is what writers put for "unknown"
        {{5, 0}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.numerator << "/" << c.value.denominator);
        EXPECT_EQ(exposure_time_text(c.value), c.exposure);
        EXPECT_EQ(f_number_text(c.value), c.f_number);
        EXPECT_EQ(focal_length_text(c.value), c.focal);
    }
    // Colons in the date part become dashes, a blank placeholder gives empty text, and a short
    // string passes through unchanged.
    EXPECT_EQ(date_text("2024:05:01 14:03:22"), "2024-05-01 14:03:22");
    EXPECT_EQ(date_text("    :  :     :  :  "), "") << "an unknown date is left out";
    EXPECT_EQ(date_text("2024"), "2024");
    // Sizes under 1024 stay in bytes; 3565158 / 1048576 ≈ 3.40 gives "3.4 MB".
    EXPECT_EQ(file_size_text(812, false), "812 bytes");
    EXPECT_EQ(file_size_text(1024, false), "1.0 KB");
    EXPECT_EQ(file_size_text(3565158, false), "3.4 MB");
}

std::vector<std::string> labels(const std::vector<PanelRow>& rows) {
    std::vector<std::string> out;
    for (const PanelRow& row : rows) out.push_back(row.label);
    return out;
}

// Rows appear in a fixed order and any unknown field has no row at all; there is no f-number or
// focal length here. The indexes below therefore rely on exactly these eight labels.
TEST(PanelText, InformationRowsLeaveOutWhatIsUnknown) {
    FileFacts facts;
    facts.name = "IMG_0001.JPG";
    facts.folder = "/home/me/Pictures";
    facts.position = 3;
    facts.count = 20;
    facts.width = 6000;
    facts.height = 4000;
    facts.file_bytes = 5 * 1048576;
    facts.tags.camera_make = "Canon";
    facts.tags.camera_model = "Canon EOS R5";
    facts.tags.date_taken = "2024:05:01 14:03:22";
    facts.tags.exposure_time = {1, 250};
    facts.tags.iso = 200;
    const std::vector<PanelRow> rows = info_rows(facts, false);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Name", "Folder", "Position", "Dimensions",
                                                      "File size", "Date taken", "Camera",
                                                      "Exposure"}));
    EXPECT_EQ(rows[2].value, "3 / 20");
    EXPECT_EQ(rows[3].value, "6000 \u00D7 4000");
    EXPECT_EQ(rows[5].value, "2024-05-01 14:03:22");
    EXPECT_EQ(rows[6].value, "Canon EOS R5") << "the make is not said twice";
    // Exposure time and ISO share one row, three spaces apart.
    EXPECT_EQ(rows[7].value, "1/250 s   ISO 200");

    facts.tags.camera_model = "D850";
    facts.tags.camera_make = "NIKON CORPORATION";
    // When the model does not begin with the make, both are shown.
    EXPECT_EQ(info_rows(facts, false)[6].value, "NIKON CORPORATION D850");

    // A failed file: a name and a folder, nothing measured.
    FileFacts failed;
    failed.name = "broken.jpg";
    failed.folder = "/tmp";
    EXPECT_EQ(labels(info_rows(failed, false)), (std::vector<std::string>{"Name", "Folder"}));
    // Passing true gives the same rows with Chinese labels.
    EXPECT_EQ(labels(info_rows(failed, true)), (std::vector<std::string>{"名称", "文件夹"}));
}

// The name keeps its first 45 characters and ends in an ellipsis, while the folder keeps its last
// 45 characters behind a leading ellipsis.
TEST(PanelText, LongTextsAreShortenedAtTheRightEnd) {
    FileFacts facts;
    facts.name = std::string(60, 'n') + ".jpg";
    facts.folder = "/a/very/long/way/down/through/many/folders/to/the/one/that/holds/it";
    const std::vector<PanelRow> rows = info_rows(facts, false);
    EXPECT_EQ(rows[0].value, std::string(45, 'n') + "\u2026");
    EXPECT_EQ(rows[1].value, "\u2026" + facts.folder.substr(facts.folder.size() - 45));
    // Code points, not bytes: a Chinese name is cut between characters.
    facts.name.clear();
    for (int i = 0; i < 50; ++i) facts.name += "图";
    // Each 图 is three bytes, so after 45 characters (135 bytes) only the ellipsis remains.
    EXPECT_EQ(info_rows(facts, false)[0].value.substr(45 * 3), "\u2026");
}

TEST(PanelText, TheKeyListNamesEveryKey) {
    std::string inputs;
    // Labels are joined with newlines, so the single letters f, s and i below are searched with
    // newlines around them and must be whole labels, not letters inside other labels.
    for (const PanelRow& row : help_rows(false)) inputs += row.label + "\n";
    for (const char* key : {"Right", "Space", "Page Down", "Left", "BackSpace", "Page Up", "Home",
                            "End", "+", "-", "0", "1", "R / Shift+R", "Ctrl+C", "Delete",
                            "Ctrl+Z", "F11", "double-click", "\nf\n", "\ns\n", "\ni\n", "?",
                            "F1", "Esc", "q", "right-click", "Wheel", "Drag"})
        EXPECT_NE(inputs.find(key), std::string::npos) << key;
    EXPECT_EQ(help_rows(true).size(), help_rows(false).size());
}

// The box never reaches the strip's band (the bottom 114 * s), whatever the window.
TEST(PanelLayout, StaysAboveTheStripInColumnsAsNeeded) {
    // Every case uses the same 200 and 300 in the layout_panel call below. For 1920 by 1040 at s =
    // 1, the band starts at 1040 - 114 = 926.
    struct Case {
        float w, h, s;
        std::size_t rows;
        PanelPlace place;
        std::size_t columns;
    };
    const Case cases[] = {
        {1920, 1040, 1, 10, PanelPlace::top_left, 1},
        {1920, 1040, 1, 18, PanelPlace::centred, 1},
        {1382, 842, 2, 18, PanelPlace::centred, 2},  // a framed window at 192 dpi
        {1382, 842, 2, 10, PanelPlace::top_left, 1},
        {921, 624, 2, 18, PanelPlace::centred, 3},
        {640, 260, 1, 18, PanelPlace::top_left, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " s=" << c.s << " rows " << c.rows);
        const PanelLayout layout = layout_panel(c.rows, 200, 300, c.place, c.w, c.h, c.s);
        ASSERT_EQ(layout.rows.size(), c.rows);
        EXPECT_LE(layout.box.bottom, c.h - 114 * c.s);
        EXPECT_GE(layout.box.top, 0.0f);
        EXPECT_GE(layout.box.left, 0.0f);
        float last_left = -1.0f;
        std::size_t columns = 0;
        for (const PanelRowRects& row : layout.rows) {
            EXPECT_GE(row.label.top, layout.box.top);
            EXPECT_LE(row.value.bottom, layout.box.bottom);
            EXPECT_LE(row.value.right, layout.box.right);
            EXPECT_LT(row.label.right, row.value.left);
            // Columns are counted by each change of the label's left edge as the rows are walked,
            // so rows must fill one column before the next.
            if (row.label.left != last_left) ++columns, last_left = row.label.left;
        }
        EXPECT_EQ(columns, c.columns);
        // A centred box that is narrower than the window must sit symmetrically, so left + right =
        // w.
        if (c.place == PanelPlace::centred && layout.box.right - layout.box.left < c.w) {
            EXPECT_FLOAT_EQ(layout.box.left + layout.box.right, c.w);
        }
    }
    // Too low for one row above the band: no box at all rather than one over the strip.
    EXPECT_TRUE(layout_panel(10, 200, 300, PanelPlace::top_left, 800, 180, 1).rows.empty());
    // Zero rows also give an empty layout.
    EXPECT_TRUE(layout_panel(0, 200, 300, PanelPlace::top_left, 800, 600, 1).rows.empty());
}

}  // namespace
