// Text through the text module (pango), and the four icon-font glyphs drawn as shapes where the
// font is missing.

#include <algorithm>
#include <numbers>
#include <string>

#include "platform/cairo/cairo_objects.h"
#include "platform/cairo/text_module.h"
#include "platform/icon_glyph.h"
#include "platform/posix/module_file.h"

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

const TextModule* text_module() {
    static const TextModule* module = [] {
        const auto entry = reinterpret_cast<const TextModule* (*)()>(
            posix::module_symbol(TAVREL_TEXT_MODULE_FILE, TAVREL_TEXT_MODULE_ENTRY));
        return entry ? entry() : nullptr;
    }();
    return module;
}

}  // namespace

void TextLayoutRelease::operator()(void* layout) const { text_module()->free_layout(layout); }

void draw_text(CanvasTarget& target, std::string_view text, const TextFormat& format,
               RectF layout_rect, Color color) {
    if (text.empty() || !(format.size_px > 0.0f)) return;
    const TextModule* module = text_module();
    if (!module) return;
    // Glyphs may reach outside the layout rectangle.
    cairo_t* cr = draw_context_anywhere(target);
    void* layout = target.layout.release();
    const IconGlyph icon = icon_glyph_of(text);
    const bool drawn = module->draw(cr, &layout, text, format, layout_rect, color,
                                    icon != IconGlyph::none);
    target.layout.reset(layout);
    if (!drawn) {
        draw_icon(cr, icon, (layout_rect.left + layout_rect.right) / 2,
                  (layout_rect.top + layout_rect.bottom) / 2, format.size_px, color);
    }
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig and pango keep process-wide font caches that are never freed; the leak checker of
// sanitizer builds would report them at every exit that drew text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\n";
}
#endif
