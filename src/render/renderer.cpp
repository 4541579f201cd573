/*
 * Draws each frame onto one canvas target tied to the window: background, image, message, strip
 * overlay, text panel, slideshow indicator, note and toast, each painted over the ones before. The
 * image goes through resolved_placement and, when settled between half and full size, through the
 * area-averaged level kept in filtered. Text formats are rebuilt only on a change of scale, so
 * every helper that draws text refreshes them first. The target is made by init or by the first
 * resize to a non-zero size, and afterwards it is only resized in place.
 */
#include "render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using platform::Color;

constexpr Color text_color{0.94f, 0.94f, 0.95f, 1.0f};
constexpr Color placeholder_color{1.0f, 1.0f, 1.0f, 0.10f};
constexpr Color button_outline_color{1.0f, 1.0f, 1.0f, 0.28f};
constexpr Color current_frame_color{0.96f, 0.96f, 0.97f, 1.0f};
constexpr Color panel_color{0.10f, 0.10f, 0.12f, 0.72f};
constexpr Color hover_color{0.30f, 0.30f, 0.34f, 0.90f};
constexpr Color shadow_color{0.0f, 0.0f, 0.0f, 0.85f};
constexpr Color background_color{0.07f, 0.07f, 0.08f, 1.0f};
constexpr float frame_width = 2.0f;      // of the current cell's frame, times s
constexpr float frame_clearance = 3.0f;  // between that frame and the window's bottom, times s
constexpr Color label_color{0.70f, 0.70f, 0.74f, 1.0f};

// The fade darkens from clear at its top, 34 * s above the strip, to 0.78 black at the window's
// bottom edge.
constexpr std::array<platform::GradientStop, 3> strip_stops{{
    {0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    {0.45f, {0.0f, 0.0f, 0.0f, 0.45f}},
    {1.0f, {0.0f, 0.0f, 0.0f, 0.78f}},
}};

// Code points in a UTF-8 string; continuation bytes do not start one.
std::size_t code_points(const char* text) {
    std::size_t count = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Bytes of the form 10xxxxxx continue a character, so a multi-byte character counts once
        // and a two-letter label counts two.
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

std::uint32_t background_pixel() {
    // Packs the background as opaque 0xAARRGGBB, each channel rounded to 0..255: 0.07 * 255 + 0.5
    // = 18.35 gives 18.
    const auto byte = [](float value) { return static_cast<std::uint32_t>(value * 255.0f + 0.5f); };
    return 0xFF000000u | byte(background_color.r) << 16 | byte(background_color.g) << 8 |
           byte(background_color.b);
}

bool Renderer::init(platform::WindowHandle window) {
    hwnd = window;
    int client_w = 0;
    int client_h = 0;
    platform::client_size(window, client_w, client_h);
    width = client_w > 0 ? static_cast<std::uint32_t>(client_w) : 0;
    height = client_h > 0 ? static_cast<std::uint32_t>(client_h) : 0;
    create_device_resources();
    // Fails only when no target exists afterwards, as with a zero-sized client area.
    return target != nullptr;
}

void Renderer::resize(std::uint32_t new_width, std::uint32_t new_height) {
    width = new_width;
    height = new_height;
    create_device_resources();
}

void Renderer::create_device_resources() {
    if (target) {
        // An existing target is never recreated here: an unchanged size returns at once, and any
        // other size is resized in place.
        if (platform::canvas_width(*target) == width &&
            platform::canvas_height(*target) == height) {
            return;
        }
        // A failed resize (a side of 0) keeps the old buffer, as a failed Resize keeps the target.
        platform::resize_canvas_target(*target, width, height);
        return;
    }
    // With a zero side or no window, nothing is made yet; a later resize to a real size makes it.
    if (width == 0 || height == 0 || hwnd == nullptr) return;
    target = platform::create_canvas_target(hwnd, width, height);
}

void Renderer::update_text_formats(float s) {
    // A format_scale of 0 or less counts as no formats built, so the first call always builds
    // them.
    if (format_scale > 0.0f && s == format_scale) return;
    format_scale = s;
    message_format = {"Segoe UI", 400, 15.0f * s, true};
    caption_format = {"Segoe UI", 600, 13.0f * s, false};
    icon_format = {"Segoe MDL2 Assets", 400, 13.0f * s, false};
    label_format = {"Segoe UI", 600, 13.0f * s, false};
    symbol_format = {"Segoe UI Symbol", 700, 19.0f * s, false};
    panel_label_format = {"Segoe UI", 600, 13.0f * s, false, true};
    panel_value_format = {"Segoe UI", 400, 13.0f * s, false, true};
}

platform::BitmapHandle Renderer::create_bitmap(std::uint32_t bitmap_width,
                                               std::uint32_t bitmap_height,
                                               const std::uint8_t* pixels, std::uint32_t stride,
                                               std::shared_ptr<const void> owner) {
    if (!target) return nullptr;
    return platform::create_device_bitmap(pixels, bitmap_width, bitmap_height, stride,
                                          std::move(owner));
}

bool Renderer::draw_frame(const platform::BitmapHandle& bitmap, const ImagePlacement& placement,
                          bool show_message, const std::string& message,
                          const OverlayModel& overlay, const std::string& toast,
                          const std::string& note) {
    // Without a target nothing is drawn, and true is returned because no device was lost.
    if (!target) return true;
    platform::CanvasTarget& canvas = *target;
    platform::begin_draw(canvas);
    // The transform starts at identity; draw_image sets its own and restores identity, so
    // everything after it is in client pixels.
    platform::set_transform(canvas, {});
    platform::clear(canvas, background_color);

    if (bitmap) {
        const auto bw = static_cast<float>(platform::bitmap_width(*bitmap));
        const auto bh = static_cast<float>(platform::bitmap_height(*bitmap));
        draw_image(bitmap, resolved_placement(placement, bw, bh));
    } else {
        // With no picture, the cache's hold on the filtered level and its buffer is dropped.
        filtered = {};
    }

    const auto fw = static_cast<float>(width);
    const auto fh = static_cast<float>(height);
    if (show_message) {
        update_text_formats(overlay.scale);
        platform::draw_text(canvas, message, message_format, {24.0f, 24.0f, fw - 24.0f, fh - 24.0f},
                            text_color);
    }
    if (overlay.visible) draw_overlay(overlay);
    if (!overlay.panel_rows.empty()) draw_panel(overlay);
    if (overlay.slideshow) draw_slideshow_indicator(overlay.scale);
    if (!note.empty()) draw_note(note, overlay);
    if (!toast.empty()) {
        const float s = overlay.scale;
        update_text_formats(s);
        // The toast box is 200 * s wide and centred, running from 48 * s to 88 * s below the top.
        const float left = (fw - 200.0f * s) / 2.0f;
        const platform::RectF box{left, 48.0f * s, left + 200.0f * s, 88.0f * s};
        platform::fill_rounded_rect(canvas, box, 10.0f * s, panel_color);
        platform::draw_text(canvas, toast, message_format, box, text_color);
    }
    platform::end_draw(canvas);
    return !platform::take_device_loss(canvas);
}

// A play sign on the toast's panel in the top right corner, clear of the toast and the strip.
void Renderer::draw_slideshow_indicator(float s) {
    update_text_formats(s);
    const auto right = static_cast<float>(width) - 12.0f * s;
    // The indicator box is 44 * s wide and 32 * s tall, 12 * s in from the top and right edges.
    const platform::RectF box{right - 44.0f * s, 12.0f * s, right, 44.0f * s};
    platform::fill_rounded_rect(*target, box, 10.0f * s, panel_color);
    platform::draw_text(*target, "\u25B6", symbol_format, box, text_color);
}

void Renderer::draw_image(const platform::BitmapHandle& bitmap, ImagePlacement placed) {
    platform::CanvasTarget& canvas = *target;
    const auto bw = static_cast<float>(platform::bitmap_width(*bitmap));
    platform::BitmapHandle drawn = bitmap;
    // A settled frame shown between half and full size draws an area-averaged level instead. A
    // 4000 x 3000 bitmap at scale 0.55 asks for a 2200 x 1650 level.
    if (wants_filtered_level(placed, bw)) {
        // The level lands one to one on whole pixels, about the same centre.
        const auto level_w = static_cast<std::uint32_t>(
            std::max(1.0f, std::floor(placed.image_width * placed.scale + 0.5f)));
        const auto level_h = static_cast<std::uint32_t>(
            std::max(1.0f, std::floor(placed.image_height * placed.scale + 0.5f)));
        // If the level cannot be made, the full bitmap is drawn with the placement unchanged.
        if (platform::BitmapHandle level = filtered_level(filtered, bitmap, level_w, level_h)) {
            // The level's size is the shown size rounded, within half a pixel, so this placement
            // comes back at scale 1 on whole pixels.
            placed = resolved_placement(placed, static_cast<float>(level_w),
                                        static_cast<float>(level_h));
            drawn = std::move(level);
        }
    } else if (!placed.zooming) {
        filtered = {};
    }
    const float w = placed.image_width;
    const float h = placed.image_height;
    platform::set_transform(canvas, placement_matrix(placed, w, h));
    // Sampling is chosen from the bitmap actually drawn, so a level at scale 1 always takes linear
    // sampling.
    const auto sampling =
        wants_high_quality(static_cast<float>(platform::bitmap_width(*drawn)), w, placed.scale)
            ? platform::Sampling::high_quality
            : platform::Sampling::linear;
    // The bitmap is drawn over the logical rectangle in image space; the matrix turns, scales and
    // places it.
    platform::draw_bitmap(canvas, *drawn, {0.0f, 0.0f, w, h}, 1.0f, sampling);
    platform::set_transform(canvas, {});
}

void Renderer::draw_note(const std::string& note, const OverlayModel& overlay) {
    const float s = overlay.scale;
    update_text_formats(s);
    // Above the strip's caption while the strip shows; over any picture, so with a shadow.
    const float bottom =
        overlay.visible ? overlay.strip_top - 30.0f * s : static_cast<float>(height) - 12.0f * s;
    const platform::RectF r{24.0f, bottom - 24.0f * s, static_cast<float>(width) - 24.0f, bottom};
    // The shadow is the same text drawn s pixels down and to the right first, so the text lies on
    // top of it.
    const platform::RectF shadow{r.left + s, r.top + s, r.right + s, r.bottom + s};
    platform::draw_text(*target, note, caption_format, shadow, shadow_color);
    platform::draw_text(*target, note, caption_format, r, text_color);
}

void Renderer::draw_overlay(const OverlayModel& overlay) {
    if (!target) return;
    platform::CanvasTarget& canvas = *target;
    const float s = overlay.scale;
    update_text_formats(s);

    const float g = overlay.strip_top - 34.0f * s;
    platform::fill_vertical_gradient(
        canvas, {overlay.strip_left, g, overlay.strip_right, overlay.strip_bottom}, g,
        overlay.strip_bottom, strip_stops);

    for (const OverlayCell& cell : overlay.cells) {
        const float grow = cell.current ? 5.0f * s : 0.0f;
        // The grown frame would end on the window's last row, which at the screen's edge (an
        // immersive window) reads as cut: lifted to keep clear of it.
        const float lift = std::max(0.0f, cell.bottom + grow + frame_width * s / 2.0f -
                                              (overlay.strip_bottom - frame_clearance * s));
        const platform::RectF r{cell.left - grow, cell.top - grow - lift, cell.right + grow,
                                cell.bottom + grow - lift};
        if (cell.bitmap) {
            const auto bw = static_cast<float>(platform::bitmap_width(*cell.bitmap));
            const auto bh = static_cast<float>(platform::bitmap_height(*cell.bitmap));
            // The thumbnail is fitted inside r, keeping its aspect, and centred. A 400 x 300
            // thumbnail in a 92 x 68 cell takes k = min(68 / 300, 92 / 400) = 0.227, about 91 x
            // 68.
            const float k = std::min((r.bottom - r.top) / bh, (r.right - r.left) / bw);
            const float cx = (r.left + r.right) * 0.5f;
            const float cy = (r.top + r.bottom) * 0.5f;
            const platform::RectF dest{cx - k * bw * 0.5f, cy - k * bh * 0.5f, cx + k * bw * 0.5f,
                                       cy + k * bh * 0.5f};
            platform::draw_bitmap(canvas, *cell.bitmap, dest, cell.current ? 1.0f : 0.85f,
                                  platform::Sampling::linear);
        } else {
            platform::fill_rounded_rect(canvas, r, 3.0f * s, placeholder_color);
        }
        if (cell.current) platform::stroke_rect(canvas, r, frame_width * s, current_frame_color);
    }

    for (const OverlayButton& button : overlay.buttons) {
        const platform::RectF r{button.left, button.top, button.right, button.bottom};
        // The radius is at most half the height, so a low button ends in full semicircles.
        const float radius = std::min(8.0f * s, (button.bottom - button.top) / 2.0f);
        platform::fill_rounded_rect(canvas, r, radius, button.hovered ? hover_color : panel_color);
        platform::stroke_rounded_rect(canvas, r, radius, 1.0f, button_outline_color);
        // Icon-font glyphs take the icon format, a single character takes the symbol format, and
        // longer text takes the label format.
        const platform::TextFormat& format = button.icon_font                 ? icon_format
                                             : code_points(button.glyph) == 1 ? symbol_format
                                                                              : label_format;
        platform::draw_text(canvas, button.glyph, format, r, text_color);
    }

    if (!overlay.caption.empty()) {
        const platform::RectF r{overlay.strip_left + 8.0f * s, overlay.strip_top - 26.0f * s,
                                overlay.strip_right - 8.0f * s, overlay.strip_top - 4.0f * s};
        // A caption that would start above the window is skipped; as this is the last step,
        // returning skips nothing else.
        if (r.top < 0.0f) return;
        const platform::RectF shadow{r.left + s, r.top + s, r.right + s, r.bottom + s};
        platform::draw_text(canvas, overlay.caption, caption_format, shadow, shadow_color);
        platform::draw_text(canvas, overlay.caption, caption_format, r, text_color);
    }
}

void Renderer::draw_panel(const OverlayModel& overlay) {
    if (!target) return;
    platform::CanvasTarget& canvas = *target;
    const float s = overlay.scale;
    update_text_formats(s);
    const PanelLayout layout =
        layout_panel(overlay.panel_rows.size(), overlay.panel_label_width,
                     overlay.panel_value_width, overlay.panel_place, static_cast<float>(width),
                     static_cast<float>(height), s);
    // No rows means the window was too low for even one, and no box is drawn either.
    if (layout.rows.empty()) return;
    platform::fill_rounded_rect(canvas, layout.box, 10.0f * s, panel_color);
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        // layout.rows has one entry per panel row, in order, so i indexes both.
        const PanelRow& row = overlay.panel_rows[i];
        platform::draw_text(canvas, row.label, panel_label_format, layout.rows[i].label,
                            label_color);
        platform::draw_text(canvas, row.value, panel_value_format, layout.rows[i].value,
                            text_color);
    }
}
