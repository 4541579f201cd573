// Text through pango, and the four icon-font glyphs drawn as shapes where the font is missing.

#include <algorithm>
#include <numbers>
#include <string>

#include "platform/cairo/cairo_objects.h"
#include "platform/icon_glyph.h"

namespace platform {

namespace {

// A magnifier or a chevron in a square of the font's pixel size, centred on (cx, cy).
void draw_icon(cairo_t* cr, IconGlyph icon, double cx, double cy, double size, Color color) {
    cairo_save(cr);
    set_source(cr, color);
    cairo_set_line_width(cr, std::max(1.0, size / 11.0));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (icon == IconGlyph::chevron_left || icon == IconGlyph::chevron_right) {
        const double dx = (icon == IconGlyph::chevron_left ? 1.0 : -1.0) * size * 0.22;
        cairo_move_to(cr, cx + dx, cy - size * 0.42);
        cairo_line_to(cr, cx - dx, cy);
        cairo_line_to(cr, cx + dx, cy + size * 0.42);
        cairo_stroke(cr);
    } else {
        const double r = size * 0.3;
        const double ox = cx - size * 0.1;
        const double oy = cy - size * 0.1;
        cairo_new_sub_path(cr);
        cairo_arc(cr, ox, oy, r, 0.0, 2 * std::numbers::pi);
        cairo_stroke(cr);
        const double edge = r * std::numbers::sqrt2 / 2;
        cairo_move_to(cr, ox + edge, oy + edge);
        cairo_line_to(cr, cx + size * 0.45, cy + size * 0.45);
        const double arm = r * 0.55;
        cairo_move_to(cr, ox - arm, oy);
        cairo_line_to(cr, ox + arm, oy);
        if (icon == IconGlyph::zoom_in) {
            cairo_move_to(cr, ox, oy - arm);
            cairo_line_to(cr, ox, oy + arm);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

struct GFreeRelease {
    void operator()(gchar* text) const { g_free(text); }
};
using GStringPtr = std::unique_ptr<gchar, GFreeRelease>;

PangoLayout* layout_for(CanvasTarget& target) {
    if (!target.layout) target.layout.reset(pango_cairo_create_layout(target.cr.get()));
    pango_cairo_update_layout(target.cr.get(), target.layout.get());
    return target.layout.get();
}

}  // namespace

void draw_text(CanvasTarget& target, std::string_view text, const TextFormat& format,
               RectF layout_rect, Color color) {
    if (text.empty() || !(format.size_px > 0.0f)) return;
    // Glyphs may reach outside the layout rectangle.
    cairo_t* cr = draw_context_anywhere(target);
    PangoLayout* layout = layout_for(target);
    if (layout == nullptr) return;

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

    const double w = layout_rect.right - layout_rect.left;
    const double h = layout_rect.bottom - layout_rect.top;
    const IconGlyph icon = icon_glyph_of(text);
    if (icon != IconGlyph::none && pango_layout_get_unknown_glyphs_count(layout) > 0) {
        draw_icon(cr, icon, layout_rect.left + w / 2, layout_rect.top + h / 2, format.size_px,
                  color);
        return;
    }

    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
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
    const double x =
        format.wrap && w > 0.0 ? layout_rect.left : layout_rect.left + (w - lw) / 2 - lx;
    const double y = layout_rect.top + (h - lh) / 2 - ly;

    cairo_save(cr);
    set_source(cr, color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig and pango keep process-wide font caches that are never freed; the leak checker of
// sanitizer builds would report them at every exit that drew text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\n";
}
#endif
