#pragma once
// What the text module (lib/tavrel/tavrel-text.so: pango, harfbuzz, fontconfig's layout side,
// glib) gives the canvas. Text is drawn only for messages, the filmstrip and the toast, so the
// first picture does not wait for loading that stack.

#include <cairo.h>

#include <string_view>

#include "platform/canvas.h"

namespace platform {

struct TextModule {
    // Lays `text` out in `format` and draws it centred in `rect` (user space of `cr`), reusing
    // the layout in `*layout` (made at the first call). For an icon glyph that the fonts lack it
    // draws nothing and returns false.
    bool (*draw)(cairo_t* cr, void** layout, std::string_view text, const TextFormat& format,
                 RectF rect, Color color, bool icon);
    void (*free_layout)(void* layout);
};

}  // namespace platform

#define TAVREL_TEXT_MODULE_FILE "tavrel-text.so"
#define TAVREL_TEXT_MODULE_ENTRY "tavrel_text_module"
