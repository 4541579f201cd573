// Text through DirectWrite. A family the system lacks falls back to one it has (DirectWrite
// itself would draw nothing); the icon font's four glyphs fall back to shapes of the same size.

#include <algorithm>
#include <numbers>

#include "platform/d2d/d2d_objects.h"
#include "platform/icon_glyph.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// FindFamilyName reports a missing family through `exists`, not through a failed HRESULT, so both
// must hold.
bool family_exists(IDWriteFontCollection* fonts, const std::wstring& family) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    return SUCCEEDED(fonts->FindFamilyName(family.c_str(), &index, &exists)) && exists;
}

// The family asked for when installed, else the first of the usual interface fonts, else
// whatever the system lists first; empty when there are no fonts at all.
std::wstring installed_family(const std::wstring& family) {
    win32::ComPtr<IDWriteFontCollection> fonts;
    // Without the system collection, the name asked for is returned unchanged and CreateTextFormat
    // is left to handle it.
    if (FAILED(d2d::write_factory()->GetSystemFontCollection(fonts.put(), FALSE))) return family;
    if (family_exists(fonts.get(), family)) return family;
    // Checked in this order; the first one installed is used.
    for (const wchar_t* fallback : {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans"})
        if (family_exists(fonts.get(), fallback)) return fallback;
    win32::ComPtr<IDWriteFontFamily> first;
    win32::ComPtr<IDWriteLocalizedStrings> names;
    UINT32 length = 0;
    // Takes the first localized name of the collection's first family.
    if (fonts->GetFontFamilyCount() == 0 || FAILED(fonts->GetFontFamily(0, first.put())) ||
        FAILED(first->GetFamilyNames(names.put())) || FAILED(names->GetStringLength(0, &length)))
        return {};
    // GetStringLength leaves out the terminator, so the buffer holds length + 1 and is cut back to
    // length after the copy.
    std::wstring name(length + 1, L'\0');
    if (FAILED(names->GetString(0, name.data(), length + 1))) return {};
    name.resize(length);
    return name;
}

// The answer, negative ones included, is cached per target and family, so the system collection is
// asked only once per family.
bool icon_font_installed(CanvasTarget& target, const std::wstring& family) {
    const auto known = target.installed_icon_fonts.find(family);
    if (known != target.installed_icon_fonts.end()) return known->second;
    win32::ComPtr<IDWriteFontCollection> fonts;
    const bool installed =
        SUCCEEDED(d2d::write_factory()->GetSystemFontCollection(fonts.put(), FALSE)) &&
        family_exists(fonts.get(), family);
    target.installed_icon_fonts.emplace(family, installed);
    return installed;
}

// Formats are cached on the target. A failed creation also stores a null pointer, so that format
// returns null without being retried until create_device_objects clears the cache.
IDWriteTextFormat* text_format(CanvasTarget& target, const TextFormat& format) {
    const std::wstring family = win32::widen(format.family);
    // The key holds the family asked for, not the installed one, so two missing families that fall
    // back to the same font get separate entries.
    auto key = std::make_tuple(family, format.weight, format.size_px, format.wrap, format.leading);
    auto found = target.formats.find(key);
    if (found != target.formats.end()) return found->second.get();
    win32::ComPtr<IDWriteTextFormat> made;
    const std::wstring installed = installed_family(family);
    if (!installed.empty() &&
        SUCCEEDED(d2d::write_factory()->CreateTextFormat(
            installed.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(format.weight),
            DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, format.size_px, L"",
            made.put()))) {
        // Horizontally the text is leading-aligned or centred; vertically it is always centred in
        // the layout box.
        made->SetTextAlignment(format.leading ? DWRITE_TEXT_ALIGNMENT_LEADING
                                              : DWRITE_TEXT_ALIGNMENT_CENTER);
        made->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        made->SetWordWrapping(format.wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    }
    return target.formats.emplace(std::move(key), std::move(made)).first->second.get();
}

// Enough for the captions and buttons of many frames; a folder walked far drops the old ones.
constexpr std::size_t MAX_LAYOUTS = 256;

// The text laid out in its box, made once per text, format and box size.
IDWriteTextLayout* text_layout(CanvasTarget& target, std::string_view text,
                               const TextFormat& format, RectF box) {
    // An inverted box gives a width or height of 0, not a negative one.
    const float width = std::max(0.0f, box.right - box.left);
    const float height = std::max(0.0f, box.bottom - box.top);
    // The text and the box size are part of the key, so each distinct string or box size gets a
    // layout of its own.
    CanvasTarget::LayoutKey key{win32::widen(text), win32::widen(format.family), format.weight,
                                format.size_px, format.wrap, format.leading, width, height};
    const auto found = target.layouts.find(key);
    if (found != target.layouts.end()) return found->second.get();
    // The format comes first, so a failed format returns null before the cache is touched.
    IDWriteTextFormat* text_format_object = text_format(target, format);
    if (!text_format_object) return nullptr;
    // At the limit the whole cache is emptied, not just its oldest entry: the 257th distinct
    // layout clears the map and becomes its only entry. Pointers returned earlier are released
    // with it.
    if (target.layouts.size() >= MAX_LAYOUTS) target.layouts.clear();
    // The wide text is read from the key before the key is moved into the map.
    const std::wstring& wide = std::get<0>(key);
    win32::ComPtr<IDWriteTextLayout> made;
    if (FAILED(d2d::write_factory()->CreateTextLayout(wide.c_str(), static_cast<UINT32>(wide.size()),
                                                      text_format_object, width, height,
                                                      made.put())))
        return nullptr;
    return target.layouts.emplace(std::move(key), std::move(made)).first->second.get();
}

// A magnifier or a chevron in a square of the font's pixel size, centred on (cx, cy).
void draw_icon(CanvasTarget& target, IconGlyph icon, float cx, float cy, float size,
               Color color) {
    ID2D1SolidColorBrush* brush = d2d::brush(target, color);
    // The stroke is one eleventh of the size and at least 1: size 22 gives 2, size 8 gives 1.
    const float width = std::max(1.0f, size / 11.0f);
    ID2D1RenderTarget* rt = target.target.get();
    if (icon == IconGlyph::chevron_left || icon == IconGlyph::chevron_right) {
        // For chevron_left, dx is positive, so the two arms start to the right of centre and meet
        // at cx - dx, pointing left. At size 20, dx is 4.4 and the arms span 8.4 above and below
        // cy.
        const float dx = (icon == IconGlyph::chevron_left ? 1.0f : -1.0f) * size * 0.22f;
        rt->DrawLine({cx + dx, cy - size * 0.42f}, {cx - dx, cy}, brush, width);
        rt->DrawLine({cx - dx, cy}, {cx + dx, cy + size * 0.42f}, brush, width);
        return;
    }
    // The lens has radius 0.3 × size and sits up and to the left of the centre by 0.1 × size. Its
    // handle starts on the rim at 45 degrees (r·√2/2 along each axis) and runs to 0.45 × size
    // below and right of the centre.
    const float r = size * 0.3f;
    const float ox = cx - size * 0.1f;
    const float oy = cy - size * 0.1f;
    rt->DrawEllipse(D2D1::Ellipse({ox, oy}, r, r), brush, width);
    const float edge = r * std::numbers::sqrt2_v<float> / 2;
    rt->DrawLine({ox + edge, oy + edge}, {cx + size * 0.45f, cy + size * 0.45f}, brush, width);
    // Every magnifier gets the horizontal bar; only zoom_in adds the vertical one.
    const float arm = r * 0.55f;
    rt->DrawLine({ox - arm, oy}, {ox + arm, oy}, brush, width);
    if (icon == IconGlyph::zoom_in) rt->DrawLine({ox, oy - arm}, {ox, oy + arm}, brush, width);
}

}  // namespace

void draw_text(CanvasTarget& target, std::string_view text, const TextFormat& format, RectF layout,
               Color color) {
    // `!(size_px > 0)` also turns away a NaN size.
    if (!target.target || text.empty() || !(format.size_px > 0.0f)) return;
    const IconGlyph icon = icon_glyph_of(text);
    // An icon glyph is drawn as a shape only when its font family is not installed; otherwise it
    // goes through DirectWrite like any text.
    if (icon != IconGlyph::none && !icon_font_installed(target, win32::widen(format.family))) {
        // The shape is sized by the font's pixel size and centred on the layout box.
        draw_icon(target, icon, (layout.left + layout.right) / 2, (layout.top + layout.bottom) / 2,
                  format.size_px, color);
        return;
    }
    IDWriteTextLayout* laid_out = text_layout(target, text, format, layout);
    if (!laid_out) return;
    // The layout is placed at the box's top-left; where the text sits inside the box comes from
    // the format's alignment.
    target.target->DrawTextLayout({layout.left, layout.top}, laid_out, d2d::brush(target, color));
}

}  // namespace platform
