#pragma once
// The Direct2D side of the canvas seam's opaque records. Private to platform/d2d.

// canvas.h (and window.h) first: the window seam's constants are declared before <windows.h>
// makes the same names macros.
#include "platform/canvas.h"

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/win32/com_ptr.h"

struct platform::CanvasTarget {
    WindowHandle window = nullptr;
    HWND hwnd = nullptr;  // null: drawn into `offscreen` (no window, or one without an HWND)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Changes whenever the device objects are made again: bitmaps of an older one are remade.
    std::uint64_t generation = 0;
    win32::ComPtr<ID2D1RenderTarget> target;
    win32::ComPtr<ID2D1HwndRenderTarget> window_target;  // the same object as `target`, or null
    win32::ComPtr<IWICBitmap> offscreen;
    win32::ComPtr<ID2D1SolidColorBrush> brush;
    bool drawing = false;      // between begin_draw and end_draw
    bool lose_device = false;  // the next end_draw or resize fails as a lost device does
    bool device_lost = false;  // until take_device_loss
    std::vector<std::uint8_t> readback;  // the offscreen pixels as canvas_pixels last copied them
    // Text formats by (family, weight, size, wrap, leading), made at their first use.
    std::map<std::tuple<std::wstring, int, float, bool, bool>, win32::ComPtr<IDWriteTextFormat>>
        formats;
    // Laid-out texts by (text, format, box size), made once instead of on every frame; pixel
    // sizes already carry the DPI.
    using LayoutKey = std::tuple<std::wstring, std::wstring, int, float, bool, bool, float, float>;
    std::map<LayoutKey, win32::ComPtr<IDWriteTextLayout>> layouts;
    // Whether a family is installed, asked once per family.
    std::map<std::wstring, bool> installed_icon_fonts;
    // The last gradient brush with what it was made for; bound to the device.
    std::vector<GradientStop> gradient_stops;
    float gradient_y0 = 0.0f, gradient_y1 = 0.0f;
    win32::ComPtr<ID2D1LinearGradientBrush> gradient;
};

namespace platform::d2d {

// Pixels in memory and the Direct2D bitmap made from them for one target generation.
struct BitmapLevel {
    std::vector<std::uint8_t> copy;
    const std::uint8_t* pixels = nullptr;  // into `copy`, or the owner's
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    win32::ComPtr<ID2D1Bitmap> device;
    std::uint64_t generation = 0;
};

}  // namespace platform::d2d

struct platform::DeviceBitmap {
    std::shared_ptr<const void> owner;
    d2d::BitmapLevel full;
    // Halved copies, made when the bitmap is first drawn below half its size: high-quality
    // sampling draws from the nearest one (Wine's Direct2D has no high-quality cubic).
    std::vector<d2d::BitmapLevel> reduced;
};

namespace platform::d2d {

ID2D1Factory* factory();
IDWriteFactory* write_factory();
IWICImagingFactory* imaging_factory();
// The target's one brush, set to the colour.
ID2D1SolidColorBrush* brush(CanvasTarget& target, Color color);
D2D1_COLOR_F colour(Color color);
D2D1_RECT_F rect(RectF r);
// Makes the render target and its brush again at the target's size; false when it cannot.
bool create_device_objects(CanvasTarget& target);

}  // namespace platform::d2d
