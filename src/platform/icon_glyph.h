#pragma once
// The icon font's glyphs that the canvases draw as shapes when the font lacks them.

#include <string_view>

namespace platform {

enum class IconGlyph { none, zoom_in, zoom_out, chevron_left, chevron_right };

// The icon font's private-use code points for the glyphs the toolbar uses.
inline IconGlyph icon_glyph_of(std::string_view text) {
    if (text == "\uE8A3") return IconGlyph::zoom_in;
    if (text == "\uE71F") return IconGlyph::zoom_out;
    if (text == "\uE76B") return IconGlyph::chevron_left;
    if (text == "\uE76C") return IconGlyph::chevron_right;
    return IconGlyph::none;
}

}  // namespace platform
