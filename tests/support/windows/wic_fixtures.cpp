// The encoder-made fixtures on Windows: WIC's own encoders instead of the libraries'.
// Only what the Windows suites use; other options throw, so a test that needs them fails loudly.

#include <windows.h>
#include <wincodec.h>

#include <stdexcept>

#include "support/image_fixtures.h"

namespace {

void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw std::runtime_error(what);
}

// Releases a COM object when it goes out of scope.
template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

IWICImagingFactory* factory() {
    static IWICImagingFactory* instance = [] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IWICImagingFactory* made = nullptr;
        check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IWICImagingFactory, reinterpret_cast<void**>(&made)),
              "no WIC factory");
        return made;
    }();
    return instance;
}

// Straight-alpha BGRA rows as WIC's 32bppBGRA, which every encoder converts from.
void write_frame(IWICBitmapEncoder* encoder, const TestImage& image, WICPixelFormatGUID wanted) {
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    check(encoder->CreateNewFrame(&frame.p, &options.p), "CreateNewFrame");
    check(frame->Initialize(options.p), "frame Initialize");
    check(frame->SetSize(image.width, image.height), "SetSize");
    WICPixelFormatGUID format = wanted;
    check(frame->SetPixelFormat(&format), "SetPixelFormat");
    Com<IWICBitmap> source;
    check(factory()->CreateBitmapFromMemory(image.width, image.height, GUID_WICPixelFormat32bppBGRA,
                                            image.width * 4, static_cast<UINT>(image.bgra.size()),
                                            const_cast<BYTE*>(image.bgra.data()), &source.p),
          "CreateBitmapFromMemory");
    check(frame->WriteSource(source.p, nullptr), "WriteSource");
    check(frame->Commit(), "frame Commit");
}

std::string encode(const GUID& container, const std::vector<TestImage>& frames,
                   WICPixelFormatGUID format) {
    Com<IStream> stream;
    check(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p), "CreateStreamOnHGlobal");
    Com<IWICBitmapEncoder> encoder;
    check(factory()->CreateEncoder(container, nullptr, &encoder.p), "CreateEncoder");
    check(encoder->Initialize(stream.p, WICBitmapEncoderNoCache), "encoder Initialize");
    for (const TestImage& image : frames) write_frame(encoder.p, image, format);
    check(encoder->Commit(), "encoder Commit");
    STATSTG stat{};
    check(stream->Stat(&stat, STATFLAG_NONAME), "Stat");
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    check(stream->Seek({}, STREAM_SEEK_SET, nullptr), "Seek");
    ULONG read = 0;
    check(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), "Read");
    bytes.resize(read);
    return bytes;
}

}  // namespace

std::string jpeg_file(const TestImage& image, const JpegOptions& options) {
    if (options.progressive || options.colour != JpegColour::rgb)
        throw std::runtime_error("jpeg_file: only baseline RGB on Windows");
    std::string jpeg = encode(GUID_ContainerFormatJpeg, {image}, GUID_WICPixelFormat24bppBGR);
    if (options.exif.empty()) return jpeg;
    // APP1 "Exif" right after SOI, where readers look first.
    const std::size_t length = options.exif.size() + 8;
    std::string app1 = "\xFF\xE1";
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    app1.append("Exif\0\0", 6);
    app1 += options.exif;
    return jpeg.insert(2, app1);
}

std::string png_file(const TestImage& image, const PngOptions& options) {
    if (options.kind != PngKind::rgba8 || options.interlaced || !options.exif.empty() ||
        options.filter != -1)
        throw std::runtime_error("png_file: only plain RGBA on Windows");
    return encode(GUID_ContainerFormatPng, {image}, GUID_WICPixelFormat32bppBGRA);
}

std::string gif_file(const std::vector<TestImage>& frames) {
    return encode(GUID_ContainerFormatGif, frames, GUID_WICPixelFormat8bppIndexed);
}

std::string tiff_file(const std::vector<TestImage>& pages, std::uint16_t orientation,
                      std::string_view icc_profile, std::uint32_t rows_per_strip) {
    if (orientation != 0 || !icc_profile.empty() || rows_per_strip != 0)
        throw std::runtime_error("tiff_file: no orientation tag, profile or strips on Windows");
    return encode(GUID_ContainerFormatTiff, pages, GUID_WICPixelFormat32bppBGRA);
}

std::string bmp_file(const TestImage& image, const BmpOptions& options) {
    if (options.kind != BmpKind::bits24 || options.top_down)
        throw std::runtime_error("bmp_file: only bottom-up 24-bit on Windows");
    return encode(GUID_ContainerFormatBmp, {image}, GUID_WICPixelFormat24bppBGR);
}
