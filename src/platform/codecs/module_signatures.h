#pragma once
// How the formats whose codecs are modules are recognised and named: the program sniffs and
// lists them without loading the module, and the module's own Codec says the same.

#include <cstring>
#include <string_view>

#include "platform/codecs/codec.h"

namespace platform::codecs {

inline constexpr const char* HEIF_EXTENSIONS[] = {".heic", ".heif", ".hif", ".avif"};
inline constexpr const char* TIFF_EXTENSIONS[] = {".tif", ".tiff"};
inline constexpr const char* WEBP_EXTENSIONS[] = {".webp"};
inline constexpr const char* JXL_EXTENSIONS[] = {".jxl"};

inline bool is_heif(Bytes head) {
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const std::string_view brand(reinterpret_cast<const char*>(head.data() + 8), 4);
    for (const std::string_view known :
         {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"})
        if (brand == known) return true;
    return false;
}

inline bool is_tiff(Bytes head) {
    return head.size() >= 4 &&
           (std::memcmp(head.data(), "II*\0", 4) == 0 ||
            std::memcmp(head.data(), "MM\0*", 4) == 0 ||
            std::memcmp(head.data(), "II+\0", 4) == 0 || std::memcmp(head.data(), "MM\0+", 4) == 0);
}

inline bool is_webp(Bytes head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

// A naked codestream, or the ISO BMFF container's signature box.
inline bool is_jxl(Bytes head) {
    constexpr std::uint8_t container[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (head.size() >= 2 && head[0] == 0xFF && head[1] == 0x0A) ||
           (head.size() >= sizeof container &&
            std::memcmp(head.data(), container, sizeof container) == 0);
}

}  // namespace platform::codecs
