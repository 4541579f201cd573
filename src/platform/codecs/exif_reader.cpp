/*
 * Reads TIFF-structured metadata from a byte span, with every read bounds-checked. open_tiff
 * checks the byte-order mark, walk_ifd hands each 12-byte entry of one IFD to a callback and
 * returns the next IFD's offset, and value_of, text_of, rational_of and entry_data turn an entry
 * into a number, string or slice. read_exif and read_photo_exif first walk IFD0 to learn the Exif
 * IFD's offset and the IFD after it, then walk those. ICC names and MPF previews reuse the same
 * slicing; ICC fields are read big-endian through be32.
 */
#include "platform/codecs/exif_reader.h"

#include <algorithm>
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
constexpr std::uint16_t TAG_MAKE = 0x010F;
constexpr std::uint16_t TAG_MODEL = 0x0110;
constexpr std::uint16_t TAG_DATE_TIME = 0x0132;
constexpr std::uint16_t TAG_ICC_PROFILE = 0x8773;
constexpr std::uint16_t TAG_EXPOSURE_TIME = 0x829A;
constexpr std::uint16_t TAG_F_NUMBER = 0x829D;
constexpr std::uint16_t TAG_ISO = 0x8827;
constexpr std::uint16_t TAG_DATE_TIME_ORIGINAL = 0x9003;
constexpr std::uint16_t TAG_FOCAL_LENGTH = 0x920A;
constexpr std::uint16_t TAG_LENS_MODEL = 0xA434;
// TIFF field types: value_of reads only the byte, short and long types, text_of only ASCII, and
// rational_of only RATIONAL.
constexpr std::uint16_t TYPE_BYTE = 1;
constexpr std::uint16_t TYPE_ASCII = 2;
constexpr std::uint16_t TYPE_LONG = 4;
constexpr std::uint16_t TYPE_RATIONAL = 5;
constexpr std::uint16_t TYPE_UNDEFINED = 7;
// Longer texts are cut: a panel line, not a document.
constexpr std::size_t MAX_TEXT_BYTES = 128;
// An MP entry is 16 bytes; its first word, masked to the low 24 bits, is the type compared with
// the two large-thumbnail types.
constexpr std::uint32_t MP_TYPE_MASK = 0x00FFFFFF;
constexpr std::uint32_t MP_LARGE_THUMBNAIL_VGA = 0x010001;
constexpr std::uint32_t MP_LARGE_THUMBNAIL_FULL_HD = 0x010002;
constexpr std::size_t MP_ENTRY_BYTES = 16;

// The bytes of a TIFF block from its header on, read in the byte order open_tiff found; offsets
// inside entries count from the start of data.
struct Tiff {
    Bytes data;
    bool big_endian = false;

    // Every read returns 0 past the end instead of touching memory beyond data, so a cut or false
    // offset reads as an absent value.
    std::uint32_t u8(std::size_t pos) const { return pos < data.size() ? data[pos] : 0; }
    std::uint32_t u16(std::size_t pos) const {
        // The test is size - pos < 2 rather than pos + 2 > size, so a huge pos cannot wrap round;
        // example: with size 10, pos 9 gives 0.
        if (pos > data.size() || data.size() - pos < 2) return 0;
        return big_endian ? (data[pos] << 8 | data[pos + 1]) : (data[pos + 1] << 8 | data[pos]);
    }
    std::uint32_t u32(std::size_t pos) const {
        // Two 16-bit halves; in little-endian the low half comes first, so bytes 01 02 03 04 read
        // 0x04030201, and in big-endian 0x01020304.
        const std::uint32_t a = u16(pos), b = u16(pos + 2);
        return big_endian ? (a << 16 | b) : (b << 16 | a);
    }
};

// One 12-byte IFD entry: tag at +0, type at +2, count at +4, and the value or offset field at +8.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::size_t value_pos;  // where the 4-byte value or offset field lies
};

bool open_tiff(Bytes bytes, Tiff* tiff) {
    // Eight bytes hold the byte-order mark, the magic number and, at 4, IFD0's offset, which every
    // caller reads next.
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
    // Offsets below 8 would point into the header, and 0 is how callers pass an IFD that was never
    // found.
    if (offset < 8 || offset >= tiff.data.size()) return 0;
    const std::size_t count = tiff.u16(offset);
    // The number of whole entries that fit after the 2-byte count; example: with 100 bytes and the
    // IFD at 8, (100 - 8 - 2) / 12 = 7 entries at most.
    const std::size_t room = (tiff.data.size() - offset - 2) / 12;
    for (std::size_t i = 0; i < count && i < room; ++i) {
        const std::size_t pos = offset + 2 + i * 12;
        visit(Entry{static_cast<std::uint16_t>(tiff.u16(pos)),
                    static_cast<std::uint16_t>(tiff.u16(pos + 2)), tiff.u32(pos + 4), pos + 8});
    }
    // A cut IFD has no next-IFD field after it, so the chain stops here.
    if (count > room) return 0;
    const std::uint32_t next = tiff.u32(offset + 2 + count * 12);
    return next > offset ? next : 0;  // only forward, so a loop of IFDs ends
}

// Returns only the first value of an entry with one of the three integer types, read from the
// start of its 4-byte field; any other type gives 0.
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
    // Gives an empty slice for zero length or for any range not wholly inside bytes; comparing
    // length with size - offset keeps offset + length from wrapping. Example: with 100 bytes,
    // offset 90 and length 20 give an empty slice.
    if (length == 0 || offset > bytes.size() || length > bytes.size() - offset) return {};
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// Where an entry's data lies: in its value field when it fits in 4 bytes, else at its offset.
Bytes entry_data(const Tiff& tiff, const Entry& entry, std::size_t unit) {
    // The count times the unit is taken in 64 bits, so a count near 2^32 cannot wrap to a small
    // length.
    const std::uint64_t length = std::uint64_t{entry.count} * unit;
    // Up to 4 bytes sit in the value field itself; example: ASCII "ABC" with its NUL has count 4
    // and is read inline, while count 5 goes through the offset.
    if (length <= 4) return slice(tiff.data, entry.value_pos, length);
    return slice(tiff.data, tiff.u32(entry.value_pos), length);
}

// An ASCII entry without its padding; control bytes, which no name holds, are dropped.
std::string text_of(const Tiff& tiff, const Entry& entry) {
    if (entry.type != TYPE_ASCII) return {};
    const Bytes data = entry_data(tiff, entry, 1);
    std::string text;
    // At most MAX_TEXT_BYTES are looked at, and the first NUL ends the text.
    for (const std::uint8_t byte : data.first(std::min(data.size(), MAX_TEXT_BYTES))) {
        if (byte == 0) break;
        if (byte >= 0x20 && byte != 0x7F) text.push_back(static_cast<char>(byte));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Rational rational_of(const Tiff& tiff, const Entry& entry) {
    // Only the first of count rationals is read; eight bytes never fit in the value field, so the
    // field is always an offset, and a range past the end gives the default Rational.
    if (entry.type != TYPE_RATIONAL || entry.count == 0) return {};
    const std::uint32_t at = tiff.u32(entry.value_pos);
    if (slice(tiff.data, at, 8).empty()) return {};
    return {tiff.u32(at), tiff.u32(at + 4)};
}

std::string colour_space_name(std::uint32_t colour_space) {
    if (colour_space == EXIF_SRGB) return "sRGB";
    if (colour_space == EXIF_ADOBE_RGB) return "Adobe RGB";
    return {};
}

// ICC data is big-endian whatever a TIFF's mark says, so its fields are read here and not through
// Tiff; a read past the end gives 0.
std::uint32_t be32(Bytes bytes, std::size_t pos) {
    if (pos > bytes.size() || bytes.size() - pos < 4) return 0;
    return std::uint32_t{bytes[pos]} << 24 | std::uint32_t{bytes[pos + 1]} << 16 |
           std::uint32_t{bytes[pos + 2]} << 8 | bytes[pos + 3];
}

// Encodes one code point as 1 to 4 UTF-8 bytes; example: 0xE9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16BE to UTF-8; a lone surrogate or a control character ends the text.
std::string utf8_of_utf16be(Bytes text) {
    std::string out;
    // The length test runs before each unit, so the last character may end up to 3 bytes past
    // MAX_TEXT_BYTES.
    for (std::size_t i = 0; i + 1 < text.size() && out.size() < MAX_TEXT_BYTES; i += 2) {
        std::uint32_t unit = std::uint32_t{text[i]} << 8 | text[i + 1];
        // A high surrogate followed by a low one joins into one code point: D800 DC00 gives
        // 0x10000. A high surrogate with no room for a partner falls to the next branch and ends
        // the text.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.size()) {
            const std::uint32_t low = std::uint32_t{text[i + 2]} << 8 | text[i + 3];
            if (low < 0xDC00 || low >= 0xE000) break;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            break;
        }
        // This also stops at a NUL, so a padded record ends at its first terminator.
        if (unit < 0x20) break;
        append_utf8(out, unit);
    }
    return out;
}

}  // namespace

ExifInfo read_exif(Bytes bytes) {
    ExifInfo exif;
    Tiff tiff;
    // Anything but a TIFF header leaves every field at its default.
    if (!open_tiff(bytes, &tiff)) return exif;
    std::uint32_t exif_ifd = 0;
    // IFD0 lies at the offset stored at byte 4; walk_ifd returns the offset that follows it, which
    // is IFD1.
    const std::uint32_t ifd1 = walk_ifd(tiff, tiff.u32(4), [&](const Entry& entry) {
        if (entry.tag == TAG_ORIENTATION) exif.orientation = {entry.type, value_of(tiff, entry)};
        if (entry.tag == TAG_EXIF_IFD) exif_ifd = value_of(tiff, entry);
    });
    // The Exif IFD's offset is only known once IFD0 is walked; when IFD0 lacks it, exif_ifd stays
    // 0 and walk_ifd does nothing.
    walk_ifd(tiff, exif_ifd, [&](const Entry& entry) {
        if (entry.tag == TAG_COLOUR_SPACE) exif.colour_space = value_of(tiff, entry);
    });
    std::uint32_t offset = 0, length = 0;
    walk_ifd(tiff, ifd1, [&](const Entry& entry) {
        if (entry.tag == TAG_THUMBNAIL_OFFSET) offset = value_of(tiff, entry);
        if (entry.tag == TAG_THUMBNAIL_LENGTH) length = value_of(tiff, entry);
    });
    // Offsets count from the TIFF header, the start of bytes; a missing length, or a range past
    // the end, gives an empty thumbnail.
    exif.thumbnail = slice(bytes, offset, length);
    return exif;
}

void read_photo_exif(Bytes bytes, PhotoTags* tags) {
    Tiff tiff;
    if (!open_tiff(bytes, &tiff)) return;
    std::uint32_t exif_ifd = 0;
    std::uint32_t colour_space = 0;
    std::string date_time;
    Bytes icc;
    // Fields found in IFD0 overwrite what tags held; the ICC profile is taken only when stored as
    // UNDEFINED or BYTE data.
    walk_ifd(tiff, tiff.u32(4), [&](const Entry& entry) {
        if (entry.tag == TAG_MAKE) tags->camera_make = text_of(tiff, entry);
        if (entry.tag == TAG_MODEL) tags->camera_model = text_of(tiff, entry);
        if (entry.tag == TAG_DATE_TIME) date_time = text_of(tiff, entry);
        if (entry.tag == TAG_EXIF_IFD) exif_ifd = value_of(tiff, entry);
        if (entry.tag == TAG_ICC_PROFILE && (entry.type == TYPE_UNDEFINED || entry.type == TYPE_BYTE))
            icc = entry_data(tiff, entry, 1);
    });
    // In the Exif IFD, ISO is read as an integer entry and the other fields as rationals or text;
    // the walk is skipped when exif_ifd is 0.
    walk_ifd(tiff, exif_ifd, [&](const Entry& entry) {
        if (entry.tag == TAG_EXPOSURE_TIME) tags->exposure_time = rational_of(tiff, entry);
        if (entry.tag == TAG_F_NUMBER) tags->f_number = rational_of(tiff, entry);
        if (entry.tag == TAG_FOCAL_LENGTH) tags->focal_length = rational_of(tiff, entry);
        if (entry.tag == TAG_ISO) tags->iso = value_of(tiff, entry);
        if (entry.tag == TAG_DATE_TIME_ORIGINAL) tags->date_taken = text_of(tiff, entry);
        if (entry.tag == TAG_LENS_MODEL) tags->lens = text_of(tiff, entry);
        if (entry.tag == TAG_COLOUR_SPACE) colour_space = value_of(tiff, entry);
    });
    // DateTimeOriginal from the Exif IFD wins, and IFD0's DateTime only fills a date still empty.
    if (tags->date_taken.empty()) tags->date_taken = std::move(date_time);
    // A profile name already in tags is kept; otherwise the ICC description is tried before the
    // EXIF colour space, which names only sRGB and Adobe RGB.
    if (tags->colour_profile.empty()) tags->colour_profile = icc_profile_name(icc);
    if (tags->colour_profile.empty()) tags->colour_profile = colour_space_name(colour_space);
}

std::string icc_profile_name(Bytes icc) {
    // An ICC profile has a 128-byte header, then a 4-byte tag count and 12-byte entries of
    // signature, offset and size.
    constexpr std::size_t HEADER_BYTES = 128;
    const std::uint32_t tag_count = be32(icc, HEADER_BYTES);
    // Counts the entries that fit after the tag count; fewer than 132 bytes gives none, so an
    // empty or short profile returns empty.
    const std::size_t room = icc.size() < HEADER_BYTES + 4 ? 0 : (icc.size() - HEADER_BYTES - 4) / 12;
    for (std::size_t i = 0; i < tag_count && i < room; ++i) {
        const std::size_t at = HEADER_BYTES + 4 + i * 12;
        // Only an entry whose signature is desc matters, and the first one found decides the
        // result.
        if (std::memcmp(&icc[at], "desc", 4) != 0) continue;
        const Bytes tag = slice(icc, be32(icc, at + 4), be32(icc, at + 8));
        // A tag shorter than 12 bytes cannot hold the header of either layout.
        if (tag.size() < 12) return {};
        if (std::memcmp(tag.data(), "desc", 4) == 0) {
            // v2 textDescriptionType: an ASCII count (with its NUL), then the text.
            const Bytes ascii = slice(tag, 12, be32(tag, 8));
            std::string name;
            for (const std::uint8_t byte : ascii.first(std::min(ascii.size(), MAX_TEXT_BYTES))) {
                // Stops at the first NUL or non-printable byte, so the counted NUL itself ends the
                // name.
                if (byte < 0x20 || byte >= 0x7F) break;
                name.push_back(static_cast<char>(byte));
            }
            return name;
        }
        // Needs at least one record of at least 12 bytes; the first record's text length is read
        // at 20 and its offset at 24, both counted from the tag's start.
        if (std::memcmp(tag.data(), "mluc", 4) == 0 && be32(tag, 8) > 0 && be32(tag, 12) >= 12) {
            // v4 multiLocalizedUnicodeType: the first record's UTF-16BE text.
            return utf8_of_utf16be(slice(tag, be32(tag, 24), be32(tag, 20)));
        }
        // A desc entry of any other type gives no name, and later entries are not searched.
        return {};
    }
    return {};
}

ColourProfile colour_of_exif_space(std::uint32_t colour_space) {
    ColourProfile colour;
    // For any other value, kind keeps its default.
    if (colour_space == EXIF_SRGB) {
        colour.kind = ColourProfile::Kind::srgb;
    } else if (colour_space == EXIF_ADOBE_RGB) {
        // Adobe RGB (1998): its primaries, D65 and a pure power curve of 563/256.
        colour.kind = ColourProfile::Kind::numbers;
        colour.chromaticities.green_x = 0.21;
        colour.chromaticities.green_y = 0.71;
        colour.curve = ToneCurve::power;
        // 563 / 256 = 2.19921875.
        colour.exponent = 563.0 / 256.0;
    }
    return colour;
}

Bytes read_mpf_preview(Bytes mpf, Bytes file, std::size_t mpf_offset) {
    Tiff tiff;
    // mpf must start with a TIFF header of its own, whose byte order also governs the MP entries.
    if (!open_tiff(mpf, &tiff)) return {};
    std::uint32_t entries = 0, entries_bytes = 0;
    walk_ifd(tiff, tiff.u32(4), [&](const Entry& entry) {
        if (entry.tag == TAG_MP_ENTRY) {
            // The MP entry's value field holds the table's offset within mpf, and its count is the
            // table's length in bytes.
            entries = tiff.u32(entry.value_pos);
            entries_bytes = entry.count;
        }
    });
    // The table must lie wholly inside mpf, so every 16-byte entry read below is in range.
    const Bytes table = slice(mpf, entries, entries_bytes);
    // Only whole entries are read; a trailing part shorter than 16 bytes is skipped.
    for (std::size_t pos = 0; pos + MP_ENTRY_BYTES <= table.size(); pos += MP_ENTRY_BYTES) {
        const std::size_t at = entries + pos;
        // Each entry has an attribute word at +0 (its low 24 bits are the type), the size at +4
        // and an offset at +8 counted from the MP header.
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
