// The photo's metadata for the information panel, from the file's own bytes. Portable: the
// Windows build reads it the same way, since WIC's metadata readers are missing under Wine.

#include <cstring>
#include <string>

#include "platform/codecs/exif_reader.h"
#include "platform/codecs/jpeg_icc.h"
#include "platform/codecs/png_tags.h"
#include "platform/system.h"

namespace platform {

namespace {

using codecs::Bytes;

// EXIF and the ICC profile sit in a JPEG's first segments, before a PNG's image data and at the
// start of a WebP; a TIFF's directory may follow its pixels.
constexpr std::size_t HEAD_BYTES = 256 * 1024;
constexpr std::size_t MAX_TIFF_BYTES = 64 * 1024 * 1024;
constexpr std::size_t MAX_NAME_BYTES = 79;  // of a PNG iCCP profile name

bool starts_with(Bytes bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

bool is_tiff(Bytes bytes) {
    return starts_with(bytes, std::string_view("II*\0", 4)) ||
           starts_with(bytes, std::string_view("MM\0*", 4));
}

std::uint32_t be16(Bytes bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 8 | bytes[at + 1];
}

std::uint32_t be32(Bytes bytes, std::size_t at) { return be16(bytes, at) << 16 | be16(bytes, at + 2); }

std::uint32_t le32(Bytes bytes, std::size_t at) {
    return std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

void read_jpeg(Bytes file, PhotoTags* tags) {
    Bytes exif;
    codecs::IccParts icc;
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // image data: no metadata after it
        const std::size_t length = be16(file, at + 2);
        if (length < 2 || at + 2 + length > file.size()) break;
        const Bytes segment = file.subspan(at + 4, length - 2);
        if (marker == 0xE1 && exif.empty() && segment.size() > 6 &&
            std::memcmp(segment.data(), "Exif\0\0", 6) == 0)
            exif = segment.subspan(6);
        if (marker == 0xE2 && codecs::is_icc_segment(segment)) icc.add(segment);
        at += 2 + length;
    }
    if (!icc.parts.empty()) tags->colour_profile = codecs::icc_profile_name(icc.joined());
    codecs::read_photo_exif(exif, tags);
}

// The iCCP chunk starts with the profile's name: the profile itself is compressed.
std::string png_profile_name(Bytes file) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        if (length > file.size() - at - 12) break;
        const Bytes type = file.subspan(at + 4, 4);
        if (starts_with(type, "IDAT") || starts_with(type, "IEND")) break;
        if (starts_with(type, "iCCP")) {
            std::string name;
            for (const std::uint8_t byte : file.subspan(at + 8, std::min<std::size_t>(length, MAX_NAME_BYTES))) {
                if (byte < 0x20 || byte >= 0x7F) break;  // Latin-1 by the format; ASCII kept
                name.push_back(static_cast<char>(byte));
            }
            return name;
        }
        at += 12 + std::size_t{length};
    }
    return {};
}

void read_png(Bytes file, PhotoTags* tags) {
    const codecs::PngTags png = codecs::read_png_tags(file);
    tags->colour_profile = png_profile_name(file);
    if (tags->colour_profile.empty() && png.colour.kind == ColourProfile::Kind::srgb)
        tags->colour_profile = "sRGB";
    codecs::read_photo_exif(png.exif, tags);
}

// RIFF chunks of a WebP: "EXIF" holds a TIFF block (some writers put "Exif\0\0" before it).
void read_webp(Bytes file, PhotoTags* tags) {
    Bytes exif;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t length = le32(file, at + 4);
        if (length > file.size() - at - 8) break;
        const Bytes chunk = file.subspan(at + 8, length);
        if (starts_with(file.subspan(at), "ICCP")) tags->colour_profile = codecs::icc_profile_name(chunk);
        if (starts_with(file.subspan(at), "EXIF"))
            exif = starts_with(chunk, std::string_view("Exif\0\0", 6)) ? chunk.subspan(6) : chunk;
        at += 8 + std::size_t{length} + (length & 1);
    }
    codecs::read_photo_exif(exif, tags);
}

}  // namespace

PhotoTags read_photo_tags(const std::string& path) {
    PhotoTags tags;
    std::string contents;
    if (!read_file(path, contents, HEAD_BYTES)) return tags;
    Bytes file(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
    if (is_tiff(file)) {
        if (contents.size() == HEAD_BYTES && !read_file(path, contents, MAX_TIFF_BYTES)) return tags;
        file = Bytes(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
        codecs::read_photo_exif(file, &tags);
    } else if (starts_with(file, "\xFF\xD8\xFF")) {
        read_jpeg(file, &tags);
    } else if (starts_with(file, "\x89PNG\r\n\x1A\n")) {
        read_png(file, &tags);
    } else if (starts_with(file, "RIFF") && file.size() >= 12 && starts_with(file.subspan(8), "WEBP")) {
        read_webp(file, &tags);
    }
    return tags;
}

}  // namespace platform
