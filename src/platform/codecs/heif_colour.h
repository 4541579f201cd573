#pragma once
// The colours a HEIF file declares for its primary picture in a colr box: an ICC profile, or
// ITU-T H.273 code points (nclx). Portable: Windows reads them from the file's bytes, as WIC gives
// no colour context for an nclx box.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/imaging.h"

namespace platform::codecs {

using Bytes = std::span<const std::uint8_t>;

// An H.273 transfer characteristic as a curve; nothing for PQ, HLG and the rest.
std::optional<ColourProfile> nclx_curve(std::uint16_t transfer);

// The primary picture's colr box (meta > iprp > ipco, as ipma assigns it); kind none when there
// is none, it says nothing usable, or `file` (which may be only the file's head) ends before the
// meta box does.
ColourProfile read_heif_colour(Bytes file);

}  // namespace platform::codecs
