// The imaging seam over WIC: WIC opens files by content and decodes; the size rules, scaling,
// orientation and GIF composition stay in the portable decoder.

#include <propvarutil.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/wic/source_transform.h"
#include "platform/wic/wic_objects.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// Largest side the portable decoder accepts; the codecs never decode more.
constexpr std::uint32_t MAX_SIDE = 16384;

ContainerKind kind_of(const GUID& container) {
    if (container == GUID_ContainerFormatJpeg) return ContainerKind::jpeg;
    if (container == GUID_ContainerFormatPng) return ContainerKind::png;
    if (container == GUID_ContainerFormatGif) return ContainerKind::gif;
    if (container == GUID_ContainerFormatBmp) return ContainerKind::bmp;
    if (container == GUID_ContainerFormatTiff) return ContainerKind::tiff;
    if (container == GUID_ContainerFormatWebp) return ContainerKind::webp;
    if (container == GUID_ContainerFormatHeif) return ContainerKind::heif;
    return ContainerKind::other;
}

ImageSize size_of(IWICBitmapSource* source) {
    UINT width = 0, height = 0;
    if (FAILED(source->GetSize(&width, &height))) return {};
    return {width, height};
}

// A GIF's frames lie on its logical screen, which is the image's size; frame 0 may be smaller.
void read_gif_screen(ImageDecoder& image) {
    win32::ComPtr<IWICMetadataQueryReader> reader;
    std::uint32_t width = 0, height = 0;
    if (SUCCEEDED(image.decoder->GetMetadataQueryReader(reader.put())) &&
        wic::query_unsigned(reader.get(), L"/logscrdesc/Width", &width) &&
        wic::query_unsigned(reader.get(), L"/logscrdesc/Height", &height) && width > 0 &&
        height > 0)
        image.size = {width, height};
    win32::ComPtr<IWICMetadataQueryReader> frame_reader;
    if (SUCCEEDED(image.frame->GetMetadataQueryReader(frame_reader.put()))) {
        wic::query_unsigned(frame_reader.get(), L"/imgdesc/Left", &image.left);
        wic::query_unsigned(frame_reader.get(), L"/imgdesc/Top", &image.top);
    }
}

// System.Photo.Orientation of the frame, as Windows' own viewers read it; where WIC has no
// metadata reader for the format (Wine's JPEG and PNG), the tag our reader found in the file.
// The HEIF codec turns and mirrors its picture by the file's irot and imir itself, so nothing
// is left to turn there.
OrientationTag read_orientation(IWICBitmapFrameDecode* frame, ContainerKind kind,
                                OrientationTag from_file) {
    if (kind == ContainerKind::heif) return {TAG_TYPE_SHORT, 1};
    OrientationTag tag = from_file;
    win32::ComPtr<IWICMetadataQueryReader> reader;
    PROPVARIANT variant;
    PropVariantInit(&variant);
    if (SUCCEEDED(frame->GetMetadataQueryReader(reader.put())) &&
        SUCCEEDED(reader->GetMetadataByName(L"System.Photo.Orientation", &variant)) &&
        variant.vt == VT_UI2 && variant.uiVal >= 1 && variant.uiVal <= 8)
        tag = {TAG_TYPE_SHORT, variant.uiVal};
    PropVariantClear(&variant);
    return tag;
}

ImageDecoderPtr embedded(const ImageDecoder& parent, win32::ComPtr<IWICBitmapSource> source) {
    ImageDecoderPtr image(new (std::nothrow) ImageDecoder);
    if (!image) return nullptr;
    image->wic = parent.wic;
    image->kind = parent.kind;
    image->colour = parent.colour;  // a thumbnail or preview has the picture's colours
    image->size = size_of(source.get());
    image->source_size = image->size;
    image->source = std::move(source);
    if (image->size.width == 0 || image->size.height == 0) return nullptr;
    return image;
}

}  // namespace

namespace wic {

bool query_unsigned(IWICMetadataQueryReader* reader, const wchar_t* name, std::uint32_t* value) {
    PROPVARIANT variant;
    PropVariantInit(&variant);
    bool found = false;
    if (SUCCEEDED(reader->GetMetadataByName(name, &variant))) {
        found = true;
        if (variant.vt == VT_UI1) *value = variant.bVal;
        else if (variant.vt == VT_UI2) *value = variant.uiVal;
        else if (variant.vt == VT_UI4) *value = variant.ulVal;
        else found = false;
    }
    PropVariantClear(&variant);
    return found;
}

HRESULT pbgra_converter(IWICImagingFactory* wic, IWICBitmapSource* source,
                        win32::ComPtr<IWICFormatConverter>& converter) {
    HRESULT hr = wic->CreateFormatConverter(converter.put());
    if (SUCCEEDED(hr))
        hr = converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom);
    return hr;
}

HRESULT copy_pbgra(IWICImagingFactory* wic, IWICBitmapSource* source, ImageSize size,
                   std::uint8_t* out) {
    win32::ComPtr<IWICFormatConverter> converter;
    const HRESULT hr = pbgra_converter(wic, source, converter);
    if (FAILED(hr)) return hr;
    const UINT stride = size.width * 4;
    return converter->CopyPixels(nullptr, stride, stride * size.height, out);
}

}  // namespace wic

ImageDecoderPtr open_image(ImagingFactory* factory, const std::string& path, std::int32_t* hr) {
    HRESULT status = WINCODEC_ERR_COMPONENTNOTFOUND;
    ImageDecoderPtr image;
    if (factory) {
        image.reset(new (std::nothrow) ImageDecoder);
        status = image ? S_OK : E_OUTOFMEMORY;
        const std::wstring wide_path = win32::widen(path);
        if (SUCCEEDED(status)) {
            image->wic = factory->wic.get();
            status = factory->wic->CreateDecoderFromFilename(wide_path.c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnLoad,
                                                             image->decoder.put());
        }
        GUID container{};
        if (SUCCEEDED(status) && SUCCEEDED(image->decoder->GetContainerFormat(&container)))
            image->kind = kind_of(container);
        UINT frames = 0;
        if (SUCCEEDED(status)) status = image->decoder->GetFrameCount(&frames);
        if (SUCCEEDED(status)) {
            image->frames = frames;
            status = image->decoder->GetFrame(0, image->frame.put());
        }
        if (SUCCEEDED(status)) {
            UINT width = 0, height = 0;
            status = image->frame->GetSize(&width, &height);
            image->size = image->source_size = {width, height};
            image->frame.query(image->source);
        }
        if (SUCCEEDED(status)) {
            if (image->kind == ContainerKind::gif) read_gif_screen(*image);
            wic::FileTags tags = wic::read_file_tags(wide_path, image->kind);
            image->orientation = read_orientation(image->frame.get(), image->kind, tags.orientation);
            image->colour = wic::read_colour_profile(image->wic, image->frame.get(), std::move(tags));
        }
        if (FAILED(status)) image.reset();
    }
    if (hr) *hr = static_cast<std::int32_t>(status);
    return image;
}

ContainerKind container_kind(const ImageDecoder& decoder) { return decoder.kind; }
std::uint32_t frame_count(const ImageDecoder& decoder) { return decoder.frames; }
ImageSize frame_size(const ImageDecoder& decoder) { return decoder.size; }
OrientationTag orientation_tag(const ImageDecoder& decoder) { return decoder.orientation; }

ImageDecoderPtr open_thumbnail(const ImageDecoder& decoder) {
    win32::ComPtr<IWICBitmapSource> thumbnail;
    if (!decoder.frame || FAILED(decoder.frame->GetThumbnail(thumbnail.put()))) return nullptr;
    return embedded(decoder, std::move(thumbnail));
}

ImageDecoderPtr open_preview(const ImageDecoder& decoder) {
    win32::ComPtr<IWICBitmapSource> preview;
    if (!decoder.decoder || FAILED(decoder.decoder->GetPreview(preview.put()))) return nullptr;
    return embedded(decoder, std::move(preview));
}

ImageSize closest_reduced_size(const ImageDecoder& decoder, ImageSize wanted) {
    win32::ComPtr<wic::ISourceTransform> transform;
    // Wine's JPEG codec offers no source transform (E_NOINTERFACE): no reduction then.
    if (!decoder.frame ||
        FAILED(decoder.frame->QueryInterface(wic::IID_SOURCE_TRANSFORM,
                                             reinterpret_cast<void**>(transform.put()))))
        return decoder.size;
    UINT width = wanted.width, height = wanted.height;
    if (FAILED(transform->GetClosestSize(&width, &height))) return decoder.size;
    return {width, height};
}

std::int32_t decode_frame(const ImageDecoder& decoder, ImageSize size, std::span<std::uint8_t> out) {
    if (size.width == 0 || size.height == 0 || size.width > MAX_SIDE || size.height > MAX_SIDE ||
        std::size_t{size.width} * size.height * 4 != out.size() || !decoder.source)
        return IMAGING_BAD_DATA;
    if (size == decoder.size && decoder.source_size == decoder.size)
        return wic::copy_pbgra(decoder.wic, decoder.source.get(), size, out.data());
    if (size == decoder.size) {
        // A GIF whose first frame covers part of the screen: the rest stays transparent.
        const ImageSize part = decoder.source_size;
        if (decoder.left + part.width > size.width || decoder.top + part.height > size.height)
            return IMAGING_BAD_DATA;
        std::vector<std::uint8_t> pixels(std::size_t{part.width} * part.height * 4);
        const HRESULT hr = wic::copy_pbgra(decoder.wic, decoder.source.get(), part, pixels.data());
        if (FAILED(hr)) return hr;
        std::memset(out.data(), 0, out.size());
        for (std::uint32_t y = 0; y < part.height; ++y)
            std::memcpy(&out[(std::size_t{decoder.top + y} * size.width + decoder.left) * 4],
                        &pixels[std::size_t{y} * part.width * 4], std::size_t{part.width} * 4);
        return 0;
    }
    // A reduced size: the codec decodes at it through its source transform.
    win32::ComPtr<wic::ISourceTransform> transform;
    HRESULT hr = decoder.frame ? decoder.frame->QueryInterface(
                                     wic::IID_SOURCE_TRANSFORM, reinterpret_cast<void**>(transform.put()))
                               : E_NOINTERFACE;
    WICPixelFormatGUID format{};
    if (SUCCEEDED(hr)) hr = decoder.frame->GetPixelFormat(&format);
    if (SUCCEEDED(hr)) hr = transform->GetClosestPixelFormat(&format);
    win32::ComPtr<IWICBitmap> bitmap;
    if (SUCCEEDED(hr))
        hr = decoder.wic->CreateBitmap(size.width, size.height, format, WICBitmapCacheOnLoad,
                                       bitmap.put());
    if (SUCCEEDED(hr)) {
        const WICRect whole{0, 0, static_cast<INT>(size.width), static_cast<INT>(size.height)};
        win32::ComPtr<IWICBitmapLock> lock;
        hr = bitmap->Lock(&whole, WICBitmapLockWrite, lock.put());
        UINT stride = 0, buffer_size = 0;
        BYTE* buffer = nullptr;
        if (SUCCEEDED(hr)) hr = lock->GetStride(&stride);
        if (SUCCEEDED(hr)) hr = lock->GetDataPointer(&buffer_size, &buffer);
        if (SUCCEEDED(hr))
            hr = transform->CopyPixels(nullptr, size.width, size.height, &format,
                                       WICBitmapTransformRotate0, stride, buffer_size, buffer);
    }
    if (FAILED(hr)) return hr;
    return wic::copy_pbgra(decoder.wic, bitmap.get(), size, out.data());
}

// Whatever a WIC codec's source transform does between its native sizes is unknown.
bool reduces_to_any_size(const ImageDecoder&) { return false; }

RowOrder row_order(const ImageDecoder&) { return RowOrder::top_down; }

const ColourProfile& colour_profile(const ImageDecoder& decoder) { return decoder.colour; }

namespace {

constexpr std::uint32_t BAND_ROWS = 64;

// The frame as it is, a band of rows at a time: a superseded decode stops between bands, and
// only a band is held here.
std::int32_t copy_in_bands(const ImageDecoder& decoder, ImageSize size, RowSink sink) {
    win32::ComPtr<IWICFormatConverter> converter;
    const HRESULT made = wic::pbgra_converter(decoder.wic, decoder.source.get(), converter);
    if (FAILED(made)) return made;
    const UINT stride = size.width * 4;
    std::vector<std::uint8_t> band;
    try {
        band.resize(std::size_t{stride} * std::min(BAND_ROWS, size.height));
    } catch (const std::bad_alloc&) {
        return static_cast<std::int32_t>(E_OUTOFMEMORY);
    }
    for (std::uint32_t y = 0; y < size.height; y += BAND_ROWS) {
        const std::uint32_t count = std::min(BAND_ROWS, size.height - y);
        const WICRect rows{0, static_cast<INT>(y), static_cast<INT>(size.width),
                           static_cast<INT>(count)};
        const HRESULT hr = converter->CopyPixels(&rows, stride, stride * count, band.data());
        if (FAILED(hr)) return hr;
        if (!sink.take(sink.context, band.data(), count)) return IMAGING_CANCELLED;
    }
    return 0;
}

}  // namespace

// A frame at its own size comes in bands. A reduced one is made whole by the codec's source
// transform, and a GIF frame on part of its screen is put together whole: for those the
// whole-frame limit holds before anything is decoded, and the rows then go to the sink in bands,
// which may stop the decode.
std::int32_t decode_frame_rows(const ImageDecoder& decoder, ImageSize size, RowSink sink,
                               std::uint64_t whole_frame_limit) {
    if (size.width == 0 || size.height == 0 || size.width > MAX_SIDE || size.height > MAX_SIDE ||
        !decoder.source)
        return IMAGING_BAD_DATA;
    if (size == decoder.size && decoder.source_size == decoder.size)
        return copy_in_bands(decoder, size, sink);
    if (std::uint64_t{size.width} * size.height * 4 > whole_frame_limit)
        return IMAGING_FILE_TOO_LARGE;
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(std::size_t{size.width} * size.height * 4);
    } catch (const std::bad_alloc&) {
        return static_cast<std::int32_t>(E_OUTOFMEMORY);
    }
    const std::int32_t hr = decode_frame(decoder, size, pixels);
    if (hr != 0) return hr;
    const std::size_t stride = std::size_t{size.width} * 4;
    for (std::uint32_t y = 0; y < size.height; y += BAND_ROWS) {
        const std::uint32_t count = std::min(BAND_ROWS, size.height - y);
        if (!sink.take(sink.context, pixels.data() + y * stride, count)) return IMAGING_CANCELLED;
    }
    return 0;
}

}  // namespace platform
