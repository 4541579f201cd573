// Tags from the file's own bytes: WIC's metadata and colour contexts are not everywhere (Wine's
// JPEG frame has neither, its PNG frame no sRGB chunk), and the portable readers give one answer
// on every platform.

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/exif_reader.h"
#include "platform/codecs/heif_colour.h"
#include "platform/codecs/jpeg_icc.h"
#include "platform/codecs/png_tags.h"
#include "platform/wic/wic_objects.h"

namespace platform::wic {

namespace {

// EXIF and the ICC profile sit in the first segments of a JPEG and before the image data of a PNG.
constexpr DWORD HEAD_BYTES = 256 * 1024;
// A TIFF's first directory and a WebP's EXIF chunk may follow the image data; larger files go
// without.
constexpr LONGLONG MAX_WHOLE_BYTES = 64 * 1024 * 1024;

std::vector<std::uint8_t> read_head(const std::wstring& path, ContainerKind kind) {
    std::vector<std::uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size)) {
        LONGLONG want = std::min<LONGLONG>(size.QuadPart, HEAD_BYTES);
        if ((kind == ContainerKind::tiff || kind == ContainerKind::webp) &&
            size.QuadPart <= MAX_WHOLE_BYTES)
            want = size.QuadPart;
        bytes.resize(static_cast<std::size_t>(want));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(want), &got, nullptr)) got = 0;
        bytes.resize(got);
    }
    CloseHandle(file);
    return bytes;
}

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// The TIFF block of the first APP1 "Exif" segment, and the APP2 ICC profile parts.
codecs::Bytes jpeg_segments(codecs::Bytes file, codecs::IccParts* icc) {
    codecs::Bytes exif;
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // image data: no metadata after it
        const std::size_t length = be16(&file[at + 2]);
        if (length < 2 || at + 2 + length > file.size()) break;
        const codecs::Bytes segment = file.subspan(at + 4, length - 2);
        if (marker == 0xE1 && exif.empty() && length >= 8 &&
            std::memcmp(segment.data(), "Exif\0\0", 6) == 0)
            exif = segment.subspan(6);
        if (marker == 0xE2 && codecs::is_icc_segment(segment)) icc->add(segment);
        at += 2 + length;
    }
    return exif;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The EXIF chunk of a WebP's RIFF, as libwebp's demuxer gives it on Linux.
codecs::Bytes webp_exif(codecs::Bytes file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0)
        return {};
    std::size_t at = 12;
    while (at < file.size() && file.size() - at >= 8) {
        const std::uint32_t length = le32(&file[at + 4]);
        if (length > file.size() - at - 8) break;
        if (std::memcmp(&file[at], "EXIF", 4) == 0) return file.subspan(at + 8, length);
        at += 8 + length + (length & 1);  // chunks are padded to an even length
    }
    return {};
}

}  // namespace

FileTags read_file_tags(const std::wstring& path, ContainerKind kind) {
    if (kind != ContainerKind::jpeg && kind != ContainerKind::png && kind != ContainerKind::tiff &&
        kind != ContainerKind::webp && kind != ContainerKind::heif)
        return {};
    const std::vector<std::uint8_t> bytes = read_head(path, kind);
    const codecs::Bytes file(bytes);
    if (file.size() < 8) return {};
    // WIC gives no colour context for a HEIF's nclx box. Its meta box comes first.
    if (kind == ContainerKind::heif) {
        FileTags tags;
        tags.file_colour = codecs::read_heif_colour(file);
        return tags;
    }
    codecs::Bytes tiff;
    codecs::IccParts icc;
    if (kind == ContainerKind::jpeg) tiff = jpeg_segments(file, &icc);
    codecs::PngTags png;
    if (kind == ContainerKind::png) {
        png = codecs::read_png_tags(file);
        tiff = png.exif;
    }
    if (kind == ContainerKind::tiff) tiff = file;
    if (kind == ContainerKind::webp) tiff = webp_exif(file);
    const codecs::ExifInfo exif = codecs::read_exif(tiff);
    return {exif.orientation, exif.colour_space, !icc.parts.empty(), icc.joined(), png.colour};
}

}  // namespace platform::wic
