// The text module: pango lays text out and draws it with cairo.

#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "platform/cairo/cairo_objects.h"
#include "platform/cairo/text_module.h"
#include "platform/posix/module_file.h"

namespace platform {
namespace {

struct GFreeRelease {
    void operator()(gchar* text) const { g_free(text); }
};
using GStringPtr = std::unique_ptr<gchar, GFreeRelease>;

struct FontDescriptionRelease {
    void operator()(PangoFontDescription* description) const {
        pango_font_description_free(description);
    }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionRelease>;

void free_layout(void* layout) { g_object_unref(layout); }

bool draw(cairo_t* cr, void** slot, std::string_view text, const TextFormat& format, RectF rect,
          Color color, bool icon) {
    if (!*slot) *slot = pango_cairo_create_layout(cr);
    auto* layout = static_cast<PangoLayout*>(*slot);
    if (layout == nullptr) return true;
    pango_cairo_update_layout(cr, layout);

    // File names on Linux need not be UTF-8: pango warns on every draw of such bytes, so they
    // are shown as U+FFFD instead.
    GStringPtr valid;
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        valid.reset(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        text = valid.get();
    }

    FontDescriptionPtr font(pango_font_description_new());
    const std::string family(format.family);
    pango_font_description_set_family(font.get(), family.c_str());
    pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(format.weight));
    pango_font_description_set_absolute_size(font.get(), format.size_px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font.get());
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    if (icon && pango_layout_get_unknown_glyphs_count(layout) > 0) return false;

    const double w = rect.right - rect.left;
    const double h = rect.bottom - rect.top;
    pango_layout_set_alignment(layout, format.leading ? PANGO_ALIGN_LEFT : PANGO_ALIGN_CENTER);
    if (format.wrap && w > 0.0) {
        pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double lx = static_cast<double>(logical.x) / PANGO_SCALE;
    const double ly = static_cast<double>(logical.y) / PANGO_SCALE;
    const double lw = static_cast<double>(logical.width) / PANGO_SCALE;
    const double lh = static_cast<double>(logical.height) / PANGO_SCALE;
    const double x = format.wrap && w > 0.0 ? rect.left
                     : format.leading         ? rect.left - lx
                                              : rect.left + (w - lw) / 2 - lx;
    const double y = rect.top + (h - lh) / 2 - ly;

    cairo_save(cr);
    set_source(cr, color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    return true;
}

constexpr TextModule module{draw, free_layout};

}  // namespace
}  // namespace platform

extern "C" TAVREL_MODULE_ENTRY const platform::TextModule* tavrel_text_module() {
    return &platform::module;
}
