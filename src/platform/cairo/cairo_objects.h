#pragma once
// The cairo-side records behind the canvas handles, and owners for the cairo/pango objects.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>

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
struct GObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
struct FontDescriptionRelease {
    void operator()(PangoFontDescription* description) const {
        pango_font_description_free(description);
    }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using ContextPtr = std::unique_ptr<cairo_t, ContextRelease>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternRelease>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectRelease>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionRelease>;

struct CanvasTarget {
    WindowHandle window = nullptr;  // borrowed; null for an offscreen target
    SurfacePtr surface;             // ARGB32 back buffer
    ContextPtr cr;
    LayoutPtr layout;  // made at the first text, reused across frames
};

struct DeviceBitmap {
    SurfacePtr surface;  // RGB24 when every pixel is opaque, else ARGB32: same bytes either way
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool opaque = false;
};

}  // namespace platform
