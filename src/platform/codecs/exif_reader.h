#pragma once
// A small bounds-checked reader of TIFF-structured metadata: EXIF (orientation, IFD1 thumbnail,
// colour space, the photo's fields), the MPF index of a JPEG (its large preview), and the name in
// an ICC profile.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/imaging.h"

// Portable: the Windows imaging reads orientation with it too.
namespace platform::codecs {

using Bytes = std::span<const std::uint8_t>;

struct ExifInfo {
    OrientationTag orientation;
    Bytes thumbnail;  // the IFD1 JPEG inside `tiff`, or empty
    std::uint32_t colour_space = 0;  // of the Exif IFD: 1 sRGB, 2 Adobe RGB, 0 absent
};

// `tiff` starts at the TIFF header ("II*\0" or "MM\0*"); anything malformed reads as absent.
ExifInfo read_exif(Bytes tiff);

// The photo's fields of `tiff` (a TIFF header on) into `tags`: date taken, camera, lens, exposure,
// and the profile name an embedded ICC profile (TIFF tag 34675) or the EXIF colour space gives
// when `tags` has none yet. Malformed or cut fields read as absent.
void read_photo_exif(Bytes tiff, PhotoTags* tags);

// The description of an ICC profile (a v2 'desc' or v4 'mluc' tag), or empty.
std::string icc_profile_name(Bytes icc);

// What an EXIF colour space says of the pixels of a file without a profile: sRGB, Adobe RGB, or
// nothing (kind none) for any other value.
ColourProfile colour_of_exif_space(std::uint32_t colour_space);

// `mpf` starts at the MP header, which lies at `mpf_offset` in `file`. Gives the first large
// thumbnail image (MP types 0x010001, 0x010002) as bytes of `file`, or empty.
Bytes read_mpf_preview(Bytes mpf, Bytes file, std::size_t mpf_offset);

}  // namespace platform::codecs
