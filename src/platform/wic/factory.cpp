// One WIC factory per decoding thread, with COM joined on that thread; the codec list.

#include <windows.h>

#include <new>

#include "platform/wic/wic_objects.h"
#include "platform/win32/wide.h"

namespace platform {

// The flag is copied before the record is deleted. The WIC reference is released while COM is
// still joined, and only then does CoUninitialize balance a join that this factory made.
void ImagingFactoryDeleter::operator()(ImagingFactory* factory) const {
    if (!factory) return;
    const bool leave_com = factory->com_initialised;
    factory->wic.reset();
    delete factory;
    if (leave_com) CoUninitialize();
}

// The ComPtr members release the decoder, frame and source references; the borrowed wic pointer is
// not released here.
void ImageDecoderDeleter::operator()(ImageDecoder* decoder) const { delete decoder; }

namespace {

// Joins the multithreaded apartment; a thread that already has COM (the user-interface
// thread, apartment-threaded) keeps it.
bool join_com(bool* initialised) {
    // S_OK and S_FALSE both count as a join that needs a matching CoUninitialize.
    // RPC_E_CHANGED_MODE means the thread is already apartment-threaded: COM is usable there, but
    // it must not be uninitialised.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    *initialised = SUCCEEDED(hr);
    return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
}

win32::ComPtr<IWICImagingFactory> make_wic_factory() {
    win32::ComPtr<IWICImagingFactory> wic;
    // The WIC factory 2 class is tried first, then the original class. put() drops any result of
    // the failed call, so wic is null only when both calls fail.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(wic.put()))))
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(wic.put()));
    return wic;
}

std::vector<std::string> installed_decoder_extensions() {
    std::vector<std::string> extensions;
    bool initialised = false;
    // The inner scope releases every COM reference before the CoUninitialize below runs.
    if (!join_com(&initialised)) return extensions;
    {
        win32::ComPtr<IWICImagingFactory> wic = make_wic_factory();
        win32::ComPtr<IEnumUnknown> components;
        if (wic && SUCCEEDED(wic->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault,
                                                            components.put()))) {
            win32::ComPtr<IUnknown> component;
            ULONG fetched = 0;
            // Each put() releases the previous component. Next returns S_FALSE at the end of the
            // list, which stops the loop.
            while (components->Next(1, component.put(), &fetched) == S_OK && fetched == 1) {
                win32::ComPtr<IWICBitmapDecoderInfo> info;
                if (FAILED(component.query(info))) continue;
                UINT length = 0;
                // The first call asks only for the length, which includes the terminating zero;
                // the second call fills a buffer of that length.
                if (FAILED(info->GetFileExtensions(0, nullptr, &length)) || length == 0) continue;
                std::wstring list(length, L'\0');
                if (FAILED(info->GetFileExtensions(length, list.data(), &length))) continue;
                // Cuts the string at its first zero, so the terminator never becomes part of the
                // last extension.
                list.resize(wcsnlen(list.c_str(), list.size()));
                // A list such as ".jpeg,.jpe,.jpg" (Wine separates with ';').
                std::size_t start = 0;
                // With ".jpeg,.jpe,.jpg" (15 characters) the pieces are 0..5, 6..10 and 11..15,
                // and start then becomes 16, which ends the loop. Empty pieces from doubled or
                // trailing separators fail end > start and are skipped.
                while (start <= list.size()) {
                    std::size_t end = list.find_first_of(L",;", start);
                    if (end == std::wstring::npos) end = list.size();
                    if (end > start) extensions.push_back(win32::narrow(list.substr(start, end - start)));
                    start = end + 1;
                }
            }
        }
    }
    if (initialised) CoUninitialize();
    return extensions;
}

}  // namespace

ImagingFactoryPtr create_imaging_factory(DecodeUse) {
    ImagingFactoryPtr factory(new (std::nothrow) ImagingFactory);
    // If the join fails, com_initialised stays false, so the deleter does not call CoUninitialize.
    // If WIC creation fails below, the deleter does undo the join.
    if (!factory || !join_com(&factory->com_initialised)) return nullptr;
    factory->wic = make_wic_factory();
    if (!factory->wic) return nullptr;
    return factory;
}

const std::vector<std::string>& codec_extensions() {
    // The list is built once, on the first call, and is then returned unchanged for the life of
    // the process.
    static const std::vector<std::string> extensions = installed_decoder_extensions();
    return extensions;
}

// WIC lists only the extensions of decoders it has.
bool extension_decodable(std::string_view) { return true; }

}  // namespace platform
