#pragma once
// The cairo-side records behind the canvas handles, and owners for the cairo objects.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/canvas.h"

namespace platform {

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct PatternRelease {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
// A text layout of the text module.
struct TextLayoutRelease {
    void operator()(void* layout) const;
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using ContextPtr = std::unique_ptr<cairo_t, ContextRelease>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternRelease>;
using LayoutPtr = std::unique_ptr<void, TextLayoutRelease>;

// A channel rounded to the nearest 8-bit step first: cairo truncates, which would make the
// background 0.07 come out as 17 instead of 18.
inline double channel(float value) { return std::round(value * 255.0) / 255.0; }

inline void set_source(cairo_t* cr, Color color) {
    cairo_set_source_rgba(cr, channel(color.r), channel(color.g), channel(color.b),
                          channel(color.a));
}

struct CanvasTarget {
    WindowHandle window = nullptr;  // borrowed; null for an offscreen target
    SurfacePtr surface;             // ARGB32 back buffer
    ContextPtr cr;
    LayoutPtr layout;          // made at the first text, reused across frames
    bool lose_device = false;  // the next end_draw or resize plays a lost device
    bool device_lost = false;  // until take_device_loss
    // A frame of one colour never touches the buffer: its clear waits here until something is
    // drawn over it or the pixels are read.
    std::optional<Color> pending_clear;
    std::optional<Color> frame_clear;  // what this frame began with
    Rect changed{};                    // device pixels drawn over that clear
    bool changed_everywhere = false;
    std::optional<Color> screen_colour;  // the window shows this colour and nothing else
};

// The context to draw `area` with (user space, under the current transform, grown by `margin`
// pixels): a waiting clear is painted first, and the area counts as changed in this frame.
cairo_t* draw_context(CanvasTarget& target, RectF area, double margin);
// The same for drawing whose extent is not known beforehand.
cairo_t* draw_context_anywhere(CanvasTarget& target);

struct DeviceBitmap {
    std::shared_ptr<const void> owner;  // holds the bytes of a surface made over shared pixels
    SurfacePtr surface;  // RGB24 when every pixel is opaque, else ARGB32: same bytes either way
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool opaque = false;
    // Halved copies for drawing far below full size, made at the first such draw.
    mutable std::vector<SurfacePtr> halves;
};

}  // namespace platform
