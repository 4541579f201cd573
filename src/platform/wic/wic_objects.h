#pragma once
// The WIC side of the imaging seam's opaque records. Private to platform/wic.

#include <wincodec.h>

#include <string>
#include <vector>

#include "platform/imaging.h"
#include "platform/win32/com_ptr.h"

struct platform::ImagingFactory {
    win32::ComPtr<IWICImagingFactory> wic;
    bool com_initialised = false;  // this thread's COM was joined here and is left in the deleter
};

struct platform::ImageDecoder {
    IWICImagingFactory* wic = nullptr;            // borrowed from the factory
    win32::ComPtr<IWICBitmapDecoder> decoder;     // null for an embedded picture
    win32::ComPtr<IWICBitmapFrameDecode> frame;   // frame 0; null for an embedded picture
    win32::ComPtr<IWICBitmapSource> source;       // what decode_frame reads
    ContainerKind kind = ContainerKind::other;
    std::uint32_t frames = 1;
    ImageSize size;           // for a GIF the logical screen
    ImageSize source_size;    // of `source`
    std::uint32_t left = 0;   // of frame 0 on a GIF's logical screen
    std::uint32_t top = 0;
    OrientationTag orientation;
    ColourProfile colour;
};

namespace platform::wic {

// A converter of `source` to premultiplied BGRA.
HRESULT pbgra_converter(IWICImagingFactory* wic, IWICBitmapSource* source,
                        win32::ComPtr<IWICFormatConverter>& converter);
// A decoded source as premultiplied BGRA into `out` (exactly size * 4 bytes a row).
HRESULT copy_pbgra(IWICImagingFactory* wic, IWICBitmapSource* source, ImageSize size,
                   std::uint8_t* out);
// An unsigned value of a metadata query (VT_UI1, VT_UI2 or VT_UI4); false when absent.
bool query_unsigned(IWICMetadataQueryReader* reader, const wchar_t* name, std::uint32_t* value);
// What the portable readers find in the file's own bytes, as on Linux.
struct FileTags {
    OrientationTag orientation;
    std::uint32_t exif_colour_space = 0;  // 1 sRGB, 2 Adobe RGB, 0 absent
    bool has_jpeg_icc = false;            // APP2 ICC_PROFILE segments, joined in `jpeg_icc`
    std::vector<std::uint8_t> jpeg_icc;
    ColourProfile file_colour;  // of a PNG's sRGB, gAMA and cHRM chunks or a HEIF's colr box
};
FileTags read_file_tags(const std::wstring& path, ContainerKind kind);
// The frame's colours: the profile of WIC's colour contexts, else the JPEG's own profile, the
// PNG's colour chunks or the HEIF's colr box, else an EXIF colour space (WIC's or the file's); kind none when the file
// says nothing usable.
ColourProfile read_colour_profile(IWICImagingFactory* wic, IWICBitmapFrameDecode* frame,
                                  FileTags tags);

}  // namespace platform::wic
