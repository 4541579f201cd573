#pragma once
// The strip of thumbnails along the bottom edge, with the toolbar buttons and the two arrows.
// Its geometry is recomputed on every paint; the mouse handlers test against the last one.

#include <cstdint>
#include <vector>

enum ButtonId : std::int32_t {
    BUTTON_NONE = 0,
    BUTTON_ZOOM_IN = 1,
    BUTTON_ZOOM_OUT = 2,
    BUTTON_ACTUAL_SIZE = 3,
    BUTTON_ROTATE_LEFT = 4,
    BUTTON_ROTATE_RIGHT = 5,
    BUTTON_PREVIOUS = 6,
    BUTTON_NEXT = 7,
};

struct FilmstripCell {
    std::int32_t index = 0;  // file-list index
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool current = false;
};

struct ToolbarButton {
    std::int32_t id = BUTTON_NONE;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    const char* glyph = "";  // UTF-8, static storage
    bool icon_font = false;
};

struct Filmstrip {
    bool visible = false;
    float scale = 1.0f;             // s of the last layout
    std::int32_t file_count = 0;    // count given to the last layout
    std::int32_t centre_index = 0;  // current index given to the last layout
    std::int32_t start = 0;         // file index of slot 0; negative near the start of the folder
    std::int32_t slots = 0;
    float strip_left = 0.0f;
    float strip_top = 0.0f;
    float strip_right = 0.0f;
    float strip_bottom = 0.0f;
    std::vector<FilmstripCell> cells;    // only the slots that hold a file, left to right
    std::vector<ToolbarButton> buttons;  // hit-test and drawing order: toolbar, then arrows

    // Without files, start and slots keep the values of the last layout that had some.
    void layout(float width, float height, float s, std::int32_t count, std::int32_t current);
    std::int32_t button_at(std::int32_t x, std::int32_t y) const;  // a ButtonId, 0 for none
    std::int32_t cell_at(std::int32_t x, std::int32_t y) const;    // file index, -1 for none
    bool contains(std::int32_t x, std::int32_t y) const;
};
