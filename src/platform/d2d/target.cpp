// The render target: a window's HWND target, or an offscreen WIC bitmap whose pixels can be
// read back (tests, and windows of a backend without an HWND, which get them presented).

#include <cstring>
#include <utility>

#include "platform/d2d/d2d_objects.h"

namespace platform {

void CanvasTargetDeleter::operator()(CanvasTarget* target) const { delete target; }

namespace d2d {

bool create_device_objects(CanvasTarget& target) {
    target.brush.reset();
    target.target.reset();
    target.window_target.reset();
    target.offscreen.reset();
    target.formats.clear();
    target.gradient.reset();
    ++target.generation;
    ID2D1Factory* d2d = factory();
    if (!d2d) return false;
    const D2D1_PIXEL_FORMAT format =
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED);
    // Pixels, not DIPs: the layout is in physical pixels already.
    const D2D1_RENDER_TARGET_PROPERTIES properties =
        D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT, format, 96.0f, 96.0f);
    if (target.hwnd) {
        const HRESULT hr = d2d->CreateHwndRenderTarget(
            properties,
            D2D1::HwndRenderTargetProperties(target.hwnd, D2D1::SizeU(target.width, target.height),
                                             D2D1_PRESENT_OPTIONS_IMMEDIATELY),
            target.window_target.put());
        if (FAILED(hr)) return false;
        target.window_target.query(target.target);
        return static_cast<bool>(target.target);
    }
    IWICImagingFactory* wic = imaging_factory();
    if (!wic || FAILED(wic->CreateBitmap(target.width, target.height, GUID_WICPixelFormat32bppPBGRA,
                                         WICBitmapCacheOnLoad, target.offscreen.put())))
        return false;
    return SUCCEEDED(d2d->CreateWicBitmapRenderTarget(target.offscreen.get(), properties,
                                                     target.target.put()));
}

}  // namespace d2d

namespace {

// Under Wine, Direct2D draws through OpenGL into an X child window made at the first present.
// A window shown before that child exists keeps a GDI surface, black here, which Wine blits
// over the child when the X server exposes the window, and sends no WM_PAINT for it: the
// picture presented before that blit is lost. One frame presented while the window is still
// hidden makes the child first; for Windows it is a frame nobody sees.
void present_before_first_show(CanvasTarget& target) {
    if (!target.window_target || IsWindowVisible(target.hwnd)) return;
    target.target->BeginDraw();
    target.target->Clear(D2D1::ColorF(0, 0.0f));
    if (FAILED(target.target->EndDraw())) return;
    // The present may still be queued (Wine presents on a thread of its own); resizing the
    // swap chain waits until what is queued is done.
    target.window_target->Resize(D2D1::SizeU(target.width, target.height));
}

}  // namespace

CanvasTargetPtr create_canvas_target(WindowHandle window, std::uint32_t width,
                                     std::uint32_t height) {
    if (width == 0 || height == 0) return nullptr;
    CanvasTargetPtr target(new CanvasTarget);
    target->window = window;
    target->hwnd = window ? static_cast<HWND>(native_handle(window)) : nullptr;
    target->width = width;
    target->height = height;
    if (!d2d::create_device_objects(*target)) return nullptr;
    present_before_first_show(*target);
    return target;
}

bool resize_canvas_target(CanvasTarget& target, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    const std::uint32_t old_width = target.width, old_height = target.height;
    target.width = width;
    target.height = height;
    bool lost = std::exchange(target.lose_device, false);
    if (target.window_target && !lost) {
        const HRESULT hr = target.window_target->Resize(D2D1::SizeU(width, height));
        if (SUCCEEDED(hr)) return true;
        // Anything but a lost device keeps the old target.
        if (hr != static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
            target.width = old_width;
            target.height = old_height;
            return false;
        }
        lost = true;
    }
    // An offscreen target is always made again at the new size; that alone loses nothing.
    if (lost) target.device_lost = true;
    if (d2d::create_device_objects(target)) return true;
    target.width = old_width;
    target.height = old_height;
    d2d::create_device_objects(target);
    return false;
}

std::uint32_t canvas_width(const CanvasTarget& target) { return target.width; }
std::uint32_t canvas_height(const CanvasTarget& target) { return target.height; }

CanvasPixels canvas_pixels(CanvasTarget& target) {
    if (!target.offscreen) return {};
    if (target.drawing) {
        // The WIC bitmap holds what was drawn only after EndDraw; drawing then goes on.
        D2D1_MATRIX_3X2_F transform;
        target.target->GetTransform(&transform);
        target.target->EndDraw();
        target.target->BeginDraw();
        target.target->SetTransform(transform);
    }
    const WICRect whole{0, 0, static_cast<INT>(target.width), static_cast<INT>(target.height)};
    win32::ComPtr<IWICBitmapLock> lock;
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    if (FAILED(target.offscreen->Lock(&whole, WICBitmapLockRead, lock.put())) ||
        FAILED(lock->GetStride(&stride)) || FAILED(lock->GetDataPointer(&size, &data)))
        return {};
    const std::size_t row = std::size_t{target.width} * 4;
    target.readback.resize(row * target.height);
    for (std::uint32_t y = 0; y < target.height; ++y)
        std::memcpy(&target.readback[y * row], data + std::size_t{y} * stride, row);
    return {target.readback.data(), target.width, target.height, static_cast<std::uint32_t>(row)};
}

void begin_draw(CanvasTarget& target) {
    if (!target.target) return;
    target.target->BeginDraw();
    target.target->SetTransform(D2D1::Matrix3x2F::Identity());
    target.drawing = true;
}

void end_draw(CanvasTarget& target) {
    if (!target.target || !target.drawing) return;
    target.drawing = false;
    HRESULT hr = target.target->EndDraw();
    if (std::exchange(target.lose_device, false)) hr = static_cast<HRESULT>(D2DERR_RECREATE_TARGET);
    // A lost device: everything device-bound is made again; the frame is drawn again on it.
    if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
        d2d::create_device_objects(target);
        target.device_lost = true;
        return;
    }
    if (target.window && !target.hwnd) {
        const CanvasPixels pixels = canvas_pixels(target);
        if (pixels.data)
            present_pixels(target.window, pixels.data, static_cast<int>(pixels.width),
                           static_cast<int>(pixels.height), static_cast<int>(pixels.stride),
                           {0, 0, static_cast<int>(pixels.width),
                            static_cast<int>(pixels.height)});
    }
}

bool take_device_loss(CanvasTarget& target) { return std::exchange(target.device_lost, false); }

void lose_device_for_testing(CanvasTarget& target) { target.lose_device = true; }

void set_transform(CanvasTarget& target, const Matrix& m) {
    if (target.target)
        target.target->SetTransform(D2D1::Matrix3x2F(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy));
}

void clear(CanvasTarget& target, Color color) {
    if (target.target) target.target->Clear(d2d::colour(color));
}

}  // namespace platform
