// Text through DirectWrite. A family the system lacks falls back to one it has (DirectWrite
// itself would draw nothing); the icon font's four glyphs fall back to shapes of the same size.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/d2d/d2d_objects.h"
#include "platform/icon_glyph.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

bool family_exists(IDWriteFontCollection* fonts, const std::wstring& family) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    return SUCCEEDED(fonts->FindFamilyName(family.c_str(), &index, &exists)) && exists;
}

// The family asked for when installed, else the first of the usual interface fonts, else
// whatever the system lists first; empty when there are no fonts at all.
std::wstring installed_family(const std::wstring& family) {
    win32::ComPtr<IDWriteFontCollection> fonts;
    if (FAILED(d2d::write_factory()->GetSystemFontCollection(fonts.put(), FALSE))) return family;
    if (family_exists(fonts.get(), family)) return family;
    for (const wchar_t* fallback : {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans"})
        if (family_exists(fonts.get(), fallback)) return fallback;
    win32::ComPtr<IDWriteFontFamily> first;
    win32::ComPtr<IDWriteLocalizedStrings> names;
    UINT32 length = 0;
    if (fonts->GetFontFamilyCount() == 0 || FAILED(fonts->GetFontFamily(0, first.put())) ||
        FAILED(first->GetFamilyNames(names.put())) || FAILED(names->GetStringLength(0, &length)))
        return {};
    std::wstring name(length + 1, L'\0');
    if (FAILED(names->GetString(0, name.data(), length + 1))) return {};
    name.resize(length);
    return name;
}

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

IDWriteTextFormat* text_format(CanvasTarget& target, const TextFormat& format) {
    const std::wstring family = win32::widen(format.family);
    auto key = std::make_tuple(family, format.weight, format.size_px, format.wrap);
    auto found = target.formats.find(key);
    if (found != target.formats.end()) return found->second.get();
    win32::ComPtr<IDWriteTextFormat> made;
    const std::wstring installed = installed_family(family);
    if (!installed.empty() &&
        SUCCEEDED(d2d::write_factory()->CreateTextFormat(
            installed.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(format.weight),
            DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, format.size_px, L"",
            made.put()))) {
        made->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        made->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        made->SetWordWrapping(format.wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    }
    return target.formats.emplace(std::move(key), std::move(made)).first->second.get();
}

// Enough for the captions and buttons of many frames; a folder walked far drops the old ones.
constexpr std::size_t MAX_LAYOUTS = 256;

CanvasTarget::LayoutKey layout_key(std::string_view text, const TextFormat& format, RectF box) {
    return {win32::widen(text), win32::widen(format.family), format.weight, format.size_px,
            format.wrap, std::max(0.0f, box.right - box.left), std::max(0.0f, box.bottom - box.top)};
}

// The text laid out in its box, made once per text, format and box size.
IDWriteTextLayout* text_layout(CanvasTarget& target, CanvasTarget::LayoutKey key,
                               const TextFormat& format) {
    const auto found = target.layouts.find(key);
    if (found != target.layouts.end()) return found->second.get();
    IDWriteTextFormat* text_format_object = text_format(target, format);
    if (!text_format_object) return nullptr;
    if (target.layouts.size() >= MAX_LAYOUTS) target.layouts.clear();
    const std::wstring& wide = std::get<0>(key);
    win32::ComPtr<IDWriteTextLayout> made;
    if (FAILED(d2d::write_factory()->CreateTextLayout(wide.c_str(), static_cast<UINT32>(wide.size()),
                                                      text_format_object, std::get<5>(key),
                                                      std::get<6>(key), made.put())))
        return nullptr;
    return target.layouts.emplace(std::move(key), std::move(made)).first->second.get();
}

// The laid-out text drawn into a bitmap of the target's device, as it would land at
// (x, y) within a pixel: its ink and the box, with room for glyphs that reach past both.
CanvasTarget::TextBitmap draw_into_bitmap(CanvasTarget& target, IDWriteTextLayout* layout,
                                          float x, float y, float size_px, Color color) {
    DWRITE_TEXT_METRICS metrics{};
    layout->GetMetrics(&metrics);
    const float pad = std::ceil(size_px / 2) + 1;
    const float left = std::floor(std::min(0.0f, metrics.left) - pad);
    const float top = std::floor(std::min(0.0f, metrics.top) - pad);
    const float right = std::ceil(std::max(layout->GetMaxWidth(), metrics.left + metrics.width) + pad);
    const float bottom =
        std::ceil(std::max(layout->GetMaxHeight(), metrics.top + metrics.height) + pad);
    win32::ComPtr<ID2D1BitmapRenderTarget> scratch;
    win32::ComPtr<ID2D1SolidColorBrush> brush;
    CanvasTarget::TextBitmap made;
    made.left = left;
    made.top = top;
    if (FAILED(target.target->CreateCompatibleRenderTarget(D2D1::SizeF(right - left + 1, bottom - top + 1),
                                                           scratch.put())) ||
        FAILED(scratch->CreateSolidColorBrush(d2d::colour(color), brush.put())))
        return made;
    // A transparent bitmap takes no ClearType.
    scratch->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    scratch->BeginDraw();
    scratch->Clear(D2D1::ColorF(0, 0.0f));
    scratch->DrawTextLayout({x - left, y - top}, layout, brush.get());
    if (SUCCEEDED(scratch->EndDraw())) scratch->GetBitmap(made.bitmap.put());
    return made;
}

// Draws the text from its bitmap, made at the first frame that shows it; false where a bitmap
// would not land on whole pixels (a scaled or turned transform) or cannot be made.
bool draw_text_bitmap(CanvasTarget& target, const CanvasTarget::LayoutKey& key,
                      IDWriteTextLayout* layout, const TextFormat& format, RectF box, Color color) {
    D2D1_MATRIX_3X2_F m;
    target.target->GetTransform(&m);
    if (m._11 != 1.0f || m._12 != 0.0f || m._21 != 0.0f || m._22 != 1.0f) return false;
    const float x = box.left + m._31, y = box.top + m._32;
    const float whole_x = std::floor(x), whole_y = std::floor(y);
    const CanvasTarget::TextBitmapKey bitmap_key{key,     x - whole_x, y - whole_y, color.r,
                                                 color.g, color.b,     color.a};
    auto found = target.text_bitmaps.find(bitmap_key);
    if (found == target.text_bitmaps.end()) {
        if (target.text_bitmaps.size() >= MAX_LAYOUTS) target.text_bitmaps.clear();
        found = target.text_bitmaps
                    .emplace(bitmap_key, draw_into_bitmap(target, layout, x - whole_x, y - whole_y,
                                                          format.size_px, color))
                    .first;
    }
    ID2D1Bitmap* bitmap = found->second.bitmap.get();
    if (!bitmap) return false;
    const D2D1_SIZE_U size = bitmap->GetPixelSize();
    const float left = whole_x + found->second.left, top = whole_y + found->second.top;
    target.target->SetTransform(D2D1::Matrix3x2F::Identity());
    target.target->DrawBitmap(bitmap,
                              D2D1::RectF(left, top, left + static_cast<float>(size.width),
                                          top + static_cast<float>(size.height)),
                              1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
    target.target->SetTransform(m);
    return true;
}

// A magnifier or a chevron in a square of the font's pixel size, centred on (cx, cy).
void draw_icon(CanvasTarget& target, IconGlyph icon, float cx, float cy, float size,
               Color color) {
    ID2D1SolidColorBrush* brush = d2d::brush(target, color);
    const float width = std::max(1.0f, size / 11.0f);
    ID2D1RenderTarget* rt = target.target.get();
    if (icon == IconGlyph::chevron_left || icon == IconGlyph::chevron_right) {
        const float dx = (icon == IconGlyph::chevron_left ? 1.0f : -1.0f) * size * 0.22f;
        rt->DrawLine({cx + dx, cy - size * 0.42f}, {cx - dx, cy}, brush, width);
        rt->DrawLine({cx - dx, cy}, {cx + dx, cy + size * 0.42f}, brush, width);
        return;
    }
    const float r = size * 0.3f;
    const float ox = cx - size * 0.1f;
    const float oy = cy - size * 0.1f;
    rt->DrawEllipse(D2D1::Ellipse({ox, oy}, r, r), brush, width);
    const float edge = r * std::numbers::sqrt2_v<float> / 2;
    rt->DrawLine({ox + edge, oy + edge}, {cx + size * 0.45f, cy + size * 0.45f}, brush, width);
    const float arm = r * 0.55f;
    rt->DrawLine({ox - arm, oy}, {ox + arm, oy}, brush, width);
    if (icon == IconGlyph::zoom_in) rt->DrawLine({ox, oy - arm}, {ox, oy + arm}, brush, width);
}

}  // namespace

void draw_text(CanvasTarget& target, std::string_view text, const TextFormat& format, RectF layout,
               Color color) {
    if (!target.target || text.empty() || !(format.size_px > 0.0f)) return;
    const IconGlyph icon = icon_glyph_of(text);
    if (icon != IconGlyph::none && !icon_font_installed(target, win32::widen(format.family))) {
        draw_icon(target, icon, (layout.left + layout.right) / 2, (layout.top + layout.bottom) / 2,
                  format.size_px, color);
        return;
    }
    const CanvasTarget::LayoutKey key = layout_key(text, format, layout);
    IDWriteTextLayout* laid_out = text_layout(target, key, format);
    if (!laid_out || draw_text_bitmap(target, key, laid_out, format, layout, color)) return;
    target.target->DrawTextLayout({layout.left, layout.top}, laid_out, d2d::brush(target, color));
}

}  // namespace platform
