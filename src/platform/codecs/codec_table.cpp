/*
 * Holds the fixed list of built-in codecs, plus two lookups over it: every declared extension in
 * table order, and whether an extension's codec can be used now.
 */
#include <string>
#include <string_view>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform {

namespace codecs {

std::span<const Codec* const> codec_table() {
    static const Codec* const table[] = {&JPEG_CODEC, &PNG_CODEC,  &GIF_CODEC,  &BMP_CODEC,
                                         &TIFF_CODEC, &WEBP_CODEC, &HEIF_CODEC, &JXL_CODEC};
    return table;
}

}  // namespace codecs

const std::vector<std::string>& codec_extensions() {
    // Built once, on the first call; duplicates are kept and the order follows the table.
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list;
        for (const codecs::Codec* codec : codecs::codec_table())
            for (const char* extension : codec->extensions) list.emplace_back(extension);
        return list;
    }();
    return extensions;
}

bool extension_decodable(std::string_view extension) {
    // Extensions are compared exactly, so case and the leading dot must match the declared form;
    // the first codec declaring it decides.
    for (const codecs::Codec* codec : codecs::codec_table())
        for (const char* declared : codec->extensions)
            if (extension == declared)
                return !codec->extension_installed || codec->extension_installed(extension);
    // An extension that no codec declares counts as decodable.
    return true;
}

}  // namespace platform
