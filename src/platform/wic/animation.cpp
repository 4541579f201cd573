// The frames of an animated GIF through WIC's GIF decoder and its metadata queries.

#include <new>

#include "platform/wic/wic_objects.h"

// Holds a borrowed pointer to the decoder, which must outlive the reader; next is the index of the
// frame next_animation_frame fetches, and frame with descriptor keep the last fetched frame for
// decode_animation_frame.
struct platform::AnimationReader {
    const ImageDecoder* image = nullptr;
    std::uint32_t next = 0;
    win32::ComPtr<IWICBitmapFrameDecode> frame;
    AnimationFrame descriptor;
};

namespace platform {

void AnimationReaderDeleter::operator()(AnimationReader* reader) const { delete reader; }

AnimationReaderPtr open_animation(const ImageDecoder& decoder) {
    // Only GIF containers with an open decoder get a reader; a failed nothrow allocation also
    // returns null.
    if (decoder.kind != ContainerKind::gif || !decoder.decoder) return nullptr;
    AnimationReaderPtr reader(new (std::nothrow) AnimationReader);
    if (reader) reader->image = &decoder;
    return reader;
}

std::int32_t next_animation_frame(AnimationReader& reader, AnimationFrame* frame) {
    // Dropped first, so a failed or past-the-end call leaves decode_animation_frame refusing
    // instead of decoding a stale frame.
    reader.frame.reset();
    if (reader.next >= reader.image->frames) return IMAGING_BAD_DATA;
    HRESULT hr = reader.image->decoder->GetFrame(reader.next, reader.frame.put());
    UINT width = 0, height = 0;
    if (SUCCEEDED(hr)) hr = reader.frame->GetSize(&width, &height);
    if (FAILED(hr)) return hr;
    // Advanced only after GetFrame and GetSize succeed, so a failed frame can be asked for again.
    ++reader.next;
    AnimationFrame descriptor;
    descriptor.size = {width, height};
    win32::ComPtr<IWICMetadataQueryReader> metadata;
    if (SUCCEEDED(reader.frame->GetMetadataQueryReader(metadata.put()))) {
        wic::query_unsigned(metadata.get(), L"/imgdesc/Left", &descriptor.left);
        wic::query_unsigned(metadata.get(), L"/imgdesc/Top", &descriptor.top);
        // A frame without a delay entry gets 10 hundredths, i.e. 100 ms; a stored 7 becomes 70 ms.
        // Missing Left, Top or Disposal keep the descriptor's defaults.
        std::uint32_t hundredths = 10;
        wic::query_unsigned(metadata.get(), L"/grctlext/Delay", &hundredths);
        descriptor.delay_ms = hundredths * 10;
        wic::query_unsigned(metadata.get(), L"/grctlext/Disposal", &descriptor.disposal);
    }
    reader.descriptor = descriptor;
    *frame = descriptor;
    return 0;
}

std::int32_t decode_animation_frame(AnimationReader& reader, std::span<std::uint8_t> out) {
    const ImageSize size = reader.descriptor.size;
    // The span must match the size of the frame last fetched exactly: 4 bytes per pixel, e.g. 10 x
    // 20 needs 800 bytes.
    if (!reader.frame || std::size_t{size.width} * size.height * 4 != out.size())
        return IMAGING_BAD_DATA;
    return wic::copy_pbgra(reader.image->wic, reader.frame.get(), size, out.data());
}

}  // namespace platform
