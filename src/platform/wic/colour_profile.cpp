// The colours a file declares, from WIC's colour contexts (PNG iCCP, TIFF 34675, JPEG APP2 come
// as ICC bytes, an EXIF-only file as a colour space number) and from the file's own tags (a
// JPEG's APP2, a PNG's sRGB, gAMA and cHRM chunks, a HEIF's colr box, EXIF).

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/codecs/exif_reader.h"
#include "platform/wic/wic_objects.h"

namespace platform::wic {

namespace {

// More contexts than this on one frame is not a real file.
constexpr UINT MAX_CONTEXTS = 8;
// Larger than any real embedded profile; the rest of the file is what matters then.
constexpr UINT MAX_PROFILE_BYTES = 64u << 20;

std::vector<std::uint8_t> profile_bytes(IWICColorContext* context) {
    std::vector<std::uint8_t> icc;
    UINT size = 0;
    if (FAILED(context->GetProfileBytes(0, nullptr, &size)) || size == 0 ||
        size > MAX_PROFILE_BYTES)
        return icc;
    icc.resize(size);
    if (FAILED(context->GetProfileBytes(size, icc.data(), &size)) || size != icc.size())
        icc.clear();
    return icc;
}

}  // namespace

ColourProfile read_colour_profile(IWICImagingFactory* wic, IWICBitmapFrameDecode* frame,
                                  FileTags tags) {
    // The file's own profile or colour chunks outrank an EXIF colour space of WIC's.
    const bool stated_by_file =
        tags.has_jpeg_icc || tags.file_colour.kind != ColourProfile::Kind::none;
    ColourProfile colour = codecs::colour_of_exif_space(tags.exif_colour_space);
    if (tags.has_jpeg_icc) {
        colour.kind = ColourProfile::Kind::icc;
        colour.icc = std::move(tags.jpeg_icc);
    } else if (tags.file_colour.kind != ColourProfile::Kind::none) {
        colour = std::move(tags.file_colour);
    }
    UINT count = 0;
    if (!frame || FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return colour;
    count = std::min(count, MAX_CONTEXTS);
    win32::ComPtr<IWICColorContext> owned[MAX_CONTEXTS];
    IWICColorContext* contexts[MAX_CONTEXTS] = {};
    for (UINT i = 0; i < count; ++i) {
        if (FAILED(wic->CreateColorContext(owned[i].put()))) return colour;
        contexts[i] = owned[i].get();
    }
    UINT got = 0;
    if (FAILED(frame->GetColorContexts(count, contexts, &got))) return colour;
    for (UINT i = 0; i < std::min(got, count); ++i) {
        WICColorContextType type{};
        if (FAILED(contexts[i]->GetType(&type))) continue;
        if (type == WICColorContextProfile) {
            // An unreadable profile stays kind icc: the colour code refuses it and logs the path.
            ColourProfile embedded;
            embedded.kind = ColourProfile::Kind::icc;
            embedded.icc = profile_bytes(contexts[i]);
            return embedded;
        }
        UINT space = 0;
        if (type == WICColorContextExifColorSpace && !stated_by_file &&
            SUCCEEDED(contexts[i]->GetExifColorSpace(&space)))
            if (ColourProfile stated = codecs::colour_of_exif_space(space);
                stated.kind != ColourProfile::Kind::none)
                colour = stated;
    }
    return colour;
}

}  // namespace platform::wic
