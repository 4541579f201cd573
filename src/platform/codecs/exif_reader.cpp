#include "platform/codecs/exif_reader.h"

#include <cstring>

namespace platform::codecs {

namespace {

constexpr std::uint16_t TAG_ORIENTATION = 0x0112;
constexpr std::uint16_t TAG_EXIF_IFD = 0x8769;
constexpr std::uint16_t TAG_COLOUR_SPACE = 0xA001;
constexpr std::uint32_t EXIF_SRGB = 1;
constexpr std::uint32_t EXIF_ADOBE_RGB = 2;
constexpr std::uint16_t TAG_THUMBNAIL_OFFSET = 0x0201;
constexpr std::uint16_t TAG_THUMBNAIL_LENGTH = 0x0202;
constexpr std::uint16_t TAG_MP_ENTRY = 0xB002;
constexpr std::uint16_t TYPE_BYTE = 1;
constexpr std::uint16_t TYPE_LONG = 4;
constexpr std::uint32_t MP_TYPE_MASK = 0x00FFFFFF;
constexpr std::uint32_t MP_LARGE_THUMBNAIL_VGA = 0x010001;
constexpr std::uint32_t MP_LARGE_THUMBNAIL_FULL_HD = 0x010002;
constexpr std::size_t MP_ENTRY_BYTES = 16;

struct Tiff {
    Bytes data;
    bool big_endian = false;

    std::uint32_t u8(std::size_t pos) const { return pos < data.size() ? data[pos] : 0; }
    std::uint32_t u16(std::size_t pos) const {
        if (pos > data.size() || data.size() - pos < 2) return 0;
        return big_endian ? (data[pos] << 8 | data[pos + 1]) : (data[pos + 1] << 8 | data[pos]);
    }
    std::uint32_t u32(std::size_t pos) const {
        const std::uint32_t a = u16(pos), b = u16(pos + 2);
        return big_endian ? (a << 16 | b) : (b << 16 | a);
    }
};

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::size_t value_pos;  // where the 4-byte value or offset field lies
};

bool open_tiff(Bytes bytes, Tiff* tiff) {
    if (bytes.size() < 8) return false;
    if (std::memcmp(bytes.data(), "II*\0", 4) == 0) {
        tiff->big_endian = false;
    } else if (std::memcmp(bytes.data(), "MM\0*", 4) == 0) {
        tiff->big_endian = true;
    } else {
        return false;
    }
    tiff->data = bytes;
    return true;
}

// Visits the entries of the IFD at `offset`; returns the offset of the next IFD, 0 when none.
template <typename Visit>
std::uint32_t walk_ifd(const Tiff& tiff, std::uint32_t offset, Visit visit) {
    if (offset < 8 || offset >= tiff.data.size()) return 0;
    const std::size_t count = tiff.u16(offset);
    const std::size_t room = (tiff.data.size() - offset - 2) / 12;
    for (std::size_t i = 0; i < count && i < room; ++i) {
        const std::size_t pos = offset + 2 + i * 12;
        visit(Entry{static_cast<std::uint16_t>(tiff.u16(pos)),
                    static_cast<std::uint16_t>(tiff.u16(pos + 2)), tiff.u32(pos + 4), pos + 8});
    }
    if (count > room) return 0;
    const std::uint32_t next = tiff.u32(offset + 2 + count * 12);
    return next > offset ? next : 0;  // only forward, so a loop of IFDs ends
}

std::uint32_t value_of(const Tiff& tiff, const Entry& entry) {
    switch (entry.type) {
        case TYPE_BYTE:
            return tiff.u8(entry.value_pos);
        case TAG_TYPE_SHORT:
            return tiff.u16(entry.value_pos);
        case TYPE_LONG:
            return tiff.u32(entry.value_pos);
        default:
            return 0;
    }
}

Bytes slice(Bytes bytes, std::uint64_t offset, std::uint64_t length) {
    if (length == 0 || offset > bytes.size() || length > bytes.size() - offset) return {};
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

}  // namespace

ExifInfo read_exif(Bytes bytes) {
    ExifInfo exif;
    Tiff tiff;
    if (!open_tiff(bytes, &tiff)) return exif;
    std::uint32_t exif_ifd = 0;
    const std::uint32_t ifd1 = walk_ifd(tiff, tiff.u32(4), [&](const Entry& entry) {
        if (entry.tag == TAG_ORIENTATION) exif.orientation = {entry.type, value_of(tiff, entry)};
        if (entry.tag == TAG_EXIF_IFD) exif_ifd = value_of(tiff, entry);
    });
    walk_ifd(tiff, exif_ifd, [&](const Entry& entry) {
        if (entry.tag == TAG_COLOUR_SPACE) exif.colour_space = value_of(tiff, entry);
    });
    std::uint32_t offset = 0, length = 0;
    walk_ifd(tiff, ifd1, [&](const Entry& entry) {
        if (entry.tag == TAG_THUMBNAIL_OFFSET) offset = value_of(tiff, entry);
        if (entry.tag == TAG_THUMBNAIL_LENGTH) length = value_of(tiff, entry);
    });
    exif.thumbnail = slice(bytes, offset, length);
    return exif;
}

ColourProfile colour_of_exif_space(std::uint32_t colour_space) {
    ColourProfile colour;
    if (colour_space == EXIF_SRGB) {
        colour.kind = ColourProfile::Kind::srgb;
    } else if (colour_space == EXIF_ADOBE_RGB) {
        // Adobe RGB (1998): its primaries, D65 and a pure power curve of 563/256.
        colour.kind = ColourProfile::Kind::numbers;
        colour.chromaticities.green_x = 0.21;
        colour.chromaticities.green_y = 0.71;
        colour.curve = ToneCurve::power;
        colour.exponent = 563.0 / 256.0;
    }
    return colour;
}

Bytes read_mpf_preview(Bytes mpf, Bytes file, std::size_t mpf_offset) {
    Tiff tiff;
    if (!open_tiff(mpf, &tiff)) return {};
    std::uint32_t entries = 0, entries_bytes = 0;
    walk_ifd(tiff, tiff.u32(4), [&](const Entry& entry) {
        if (entry.tag == TAG_MP_ENTRY) {
            entries = tiff.u32(entry.value_pos);
            entries_bytes = entry.count;
        }
    });
    const Bytes table = slice(mpf, entries, entries_bytes);
    for (std::size_t pos = 0; pos + MP_ENTRY_BYTES <= table.size(); pos += MP_ENTRY_BYTES) {
        const std::size_t at = entries + pos;
        const std::uint32_t type = tiff.u32(at) & MP_TYPE_MASK;
        const std::uint32_t size = tiff.u32(at + 4);
        const std::uint32_t offset = tiff.u32(at + 8);
        // Offset 0 is the file itself (the first image).
        if (offset != 0 && (type == MP_LARGE_THUMBNAIL_VGA || type == MP_LARGE_THUMBNAIL_FULL_HD))
            return slice(file, std::uint64_t{mpf_offset} + offset, size);
    }
    return {};
}

}  // namespace platform::codecs
