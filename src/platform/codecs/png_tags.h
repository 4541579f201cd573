#pragma once
// What a PNG says before its image data, read from its own chunks. Portable: the Windows imaging
// reads it too (WIC under Wine exposes no sRGB chunk), so both systems give one answer.

#include "platform/codecs/exif_reader.h"

namespace platform::codecs {

struct PngTags {
    Bytes exif;            // the eXIf chunk (a TIFF block), or empty
    ColourProfile colour;  // sRGB, else gAMA and cHRM; kind none without them
};

// `file` is the PNG from its signature on; a chunk that is cut, malformed or out of range reads as
// absent. iCCP, which outranks them all, is the decoder's to read.
PngTags read_png_tags(Bytes file);

}  // namespace platform::codecs
