#pragma once
// Canvas seam: a small drawing API over a window's back buffer. Coordinates are physical pixels
// of the client area. Implemented by platform/cairo (cairo + pango) and platform/d2d (Direct2D +
// DirectWrite); everything runs on the user-interface thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/canvas_bitmap.h"
#include "platform/window.h"

namespace platform {

struct CanvasTarget;
struct CanvasTargetDeleter {
    void operator()(CanvasTarget* target) const;
};
// Owns the back buffer; the window is borrowed.
using CanvasTargetPtr = std::unique_ptr<CanvasTarget, CanvasTargetDeleter>;

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

struct RectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// Affine transform in Direct2D's row-vector layout:
// x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy.
struct Matrix {
    float m11 = 1.0f;
    float m12 = 0.0f;
    float m21 = 0.0f;
    float m22 = 1.0f;
    float dx = 0.0f;
    float dy = 0.0f;
};

struct GradientStop {
    float position = 0.0f;
    Color color;
};

enum class Sampling { linear, high_quality };

// A text format: the family is asked for by name and falls back to the system sans.
struct TextFormat {
    std::string_view family;
    int weight = 400;
    float size_px = 0.0f;
    bool wrap = false;
    bool leading = false;  // lines start at the rectangle's left edge instead of being centred
};

// A back buffer of width x height for the window; null when a side is 0 or memory runs out.
// A null window gives an offscreen target whose end_draw presents nothing.
CanvasTargetPtr create_canvas_target(WindowHandle window, std::uint32_t width,
                                     std::uint32_t height);
// False when the new buffer cannot be made; the old one then stays.
bool resize_canvas_target(CanvasTarget& target, std::uint32_t width, std::uint32_t height);
std::uint32_t canvas_width(const CanvasTarget& target);
std::uint32_t canvas_height(const CanvasTarget& target);

// The back buffer as premultiplied BGRA rows; valid until the next resize.
struct CanvasPixels {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
};
CanvasPixels canvas_pixels(CanvasTarget& target);

void begin_draw(CanvasTarget& target);
// Presents the back buffer to the window.
void end_draw(CanvasTarget& target);

// True once after the device was lost at end_draw or resize_canvas_target: the target was made
// again, blank, and a frame ended by the losing end_draw was not shown. Device bitmaps keep
// their pixels and are uploaded to the new device when next drawn.
bool take_device_loss(CanvasTarget& target);
// For tests: the next end_draw or resize_canvas_target loses the device. cairo has no device;
// there the loss is played as a new blank buffer and a frame not shown.
void lose_device_for_testing(CanvasTarget& target);

void set_transform(CanvasTarget& target, const Matrix& matrix);
void clear(CanvasTarget& target, Color color);

// Copies the pixels (premultiplied BGRA, stride bytes a row); null when a side is 0 or too large.
// With an owner, the bitmap keeps the owner alive and uses the pixels in place instead: they
// must not change while the bitmap lives.
BitmapHandle create_device_bitmap(const std::uint8_t* pixels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t stride,
                                  std::shared_ptr<const void> owner = nullptr);
// Drops what a device holds of the bitmap (nothing on cairo); the pixels stay.
void release_device_copy(DeviceBitmap& bitmap);
std::uint32_t bitmap_width(const DeviceBitmap& bitmap);
std::uint32_t bitmap_height(const DeviceBitmap& bitmap);
// The bitmap's own pixels in memory (premultiplied BGRA), valid while the bitmap lives.
CanvasPixels bitmap_pixels(const DeviceBitmap& bitmap);

// Draws the whole bitmap stretched over dest, under the current transform.
void draw_bitmap(CanvasTarget& target, const DeviceBitmap& bitmap, RectF dest, float opacity,
                 Sampling sampling);

void fill_rect(CanvasTarget& target, RectF rect, Color color);
void fill_rounded_rect(CanvasTarget& target, RectF rect, float radius, Color color);
void stroke_rounded_rect(CanvasTarget& target, RectF rect, float radius, float stroke_width,
                         Color color);
void stroke_rect(CanvasTarget& target, RectF rect, float stroke_width, Color color);
// Vertical gradient from y0 to y1 (clamped outside), filling rect.
void fill_vertical_gradient(CanvasTarget& target, RectF rect, float y0, float y1,
                            std::span<const GradientStop> stops);

// UTF-8 text centred both ways in the layout rectangle (vertically only for a leading format).
void draw_text(CanvasTarget& target, std::string_view text, const TextFormat& format, RectF layout,
               Color color);

}  // namespace platform
