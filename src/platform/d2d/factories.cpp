// The process-wide Direct2D, DirectWrite and WIC factories of the user-interface thread.

#include "platform/d2d/d2d_objects.h"

namespace platform::d2d {

// The Direct2D factory is made on the first call and held by a function-local static, so creation
// is tried only once; if D2D1CreateFactory fails, the pointer stays null for the rest of the
// process, and create_device_objects treats that as failure.
ID2D1Factory* factory() {
    static win32::ComPtr<ID2D1Factory> instance = [] {
        win32::ComPtr<ID2D1Factory> made;
        D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                          reinterpret_cast<void**>(made.put()));
        return made;
    }();
    return instance.get();
}

IDWriteFactory* write_factory() {
    static win32::ComPtr<IDWriteFactory> instance = [] {
        win32::ComPtr<IDWriteFactory> made;
        DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                            reinterpret_cast<IUnknown**>(made.put()));
        return made;
    }();
    return instance.get();
}

// The WIC factory comes from COM and is cached like the others; a null result after both attempts
// is kept for good.
IWICImagingFactory* imaging_factory() {
    static win32::ComPtr<IWICImagingFactory> instance = [] {
        win32::ComPtr<IWICImagingFactory> made;
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(made.put()));
        // A thread without COM (a test's) joins the apartment the user-interface thread uses.
        if (hr == CO_E_NOTINITIALIZED && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
            CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, reinterpret_cast<void**>(made.put()));
        return made;
    }();
    return instance.get();
}

D2D1_COLOR_F colour(Color color) { return D2D1::ColorF(color.r, color.g, color.b, color.a); }

D2D1_RECT_F rect(RectF r) { return D2D1::RectF(r.left, r.top, r.right, r.bottom); }

// Each target has a single solid brush, made on first use and recoloured on later calls. Every
// call therefore changes the colour of the brush that earlier calls returned. If creation fails,
// the brush stays null and null is returned.
ID2D1SolidColorBrush* brush(CanvasTarget& target, Color color) {
    if (!target.brush) target.target->CreateSolidColorBrush(colour(color), target.brush.put());
    else target.brush->SetColor(colour(color));
    return target.brush.get();
}

}  // namespace platform::d2d
