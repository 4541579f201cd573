#include "support/photo_exif.h"

#include <algorithm>
#include <vector>

#include "support/little_endian.h"

namespace {

constexpr std::uint16_t ASCII = 2;
constexpr std::uint16_t SHORT = 3;
constexpr std::uint16_t LONG = 4;
constexpr std::uint16_t RATIONAL = 5;
constexpr std::uint16_t UNDEFINED = 7;

struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string bytes;
};

void add_text(std::vector<Field>& fields, std::uint16_t tag, const std::string& text) {
    if (!text.empty())
        fields.push_back({tag, ASCII, static_cast<std::uint32_t>(text.size() + 1), text + '\0'});
}

void add_rational(std::vector<Field>& fields, std::uint16_t tag, const std::uint32_t (&value)[2]) {
    if (value[1] == 0) return;
    std::string bytes;
    put32(&bytes, value[0]);
    put32(&bytes, value[1]);
    fields.push_back({tag, RATIONAL, 1, bytes});
}

void add_short(std::vector<Field>& fields, std::uint16_t tag, std::uint16_t value) {
    if (value == 0) return;
    std::string bytes;
    put16(&bytes, value);
    fields.push_back({tag, SHORT, 1, bytes});
}

// An IFD at file offset `at`, followed by the values too long for their entries.
std::string ifd(std::vector<Field> fields, std::uint32_t at) {
    std::sort(fields.begin(), fields.end(),
              [](const Field& a, const Field& b) { return a.tag < b.tag; });
    std::string entries, data;
    const auto data_at = static_cast<std::uint32_t>(at + 2 + 12 * fields.size() + 4);
    put16(&entries, static_cast<std::uint32_t>(fields.size()));
    for (const Field& field : fields) {
        put16(&entries, field.tag);
        put16(&entries, field.type);
        put32(&entries, field.count);
        if (field.bytes.size() <= 4) {
            std::string value = field.bytes;
            value.resize(4, '\0');
            entries += value;
        } else {
            put32(&entries, data_at + static_cast<std::uint32_t>(data.size()));
            data += field.bytes;
            if (data.size() % 2) data += '\0';
        }
    }
    put32(&entries, 0);
    return entries + data;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string be16(std::uint32_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }

// CRCs are not checked by the reader; zeros keep the writer short.
std::string png_chunk(std::string_view type, std::string_view data) {
    return be32(static_cast<std::uint32_t>(data.size())) + std::string(type) + std::string(data) +
           std::string(4, '\0');
}

std::string jpeg_segment(std::uint8_t marker, std::string_view payload) {
    return std::string{'\xFF', static_cast<char>(marker)} +
           be16(static_cast<std::uint32_t>(payload.size() + 2)) + std::string(payload);
}

}  // namespace

std::string photo_exif_block(const PhotoExif& exif) {
    std::vector<Field> ifd0;
    add_text(ifd0, 0x010F, exif.make);
    add_text(ifd0, 0x0110, exif.model);
    add_text(ifd0, 0x0132, exif.date_time);
    if (!exif.icc.empty())
        ifd0.push_back({0x8773, UNDEFINED, static_cast<std::uint32_t>(exif.icc.size()), exif.icc});
    std::vector<Field> sub;
    add_rational(sub, 0x829A, exif.exposure);
    add_rational(sub, 0x829D, exif.f_number);
    add_short(sub, 0x8827, exif.iso);
    add_text(sub, 0x9003, exif.date_taken);
    add_rational(sub, 0x920A, exif.focal_length);
    add_short(sub, 0xA001, exif.colour_space);
    add_text(sub, 0xA434, exif.lens);

    std::string block = "II*";
    block += '\0';
    put32(&block, 8);
    if (sub.empty()) return block + ifd(ifd0, 8);
    // The pointer's value does not change the IFD's size: measure with a placeholder first.
    ifd0.push_back({0x8769, LONG, 1, std::string(4, '\0')});
    const auto sub_at = static_cast<std::uint32_t>(8 + ifd(ifd0, 8).size());
    ifd0.back().bytes.clear();
    put32(&ifd0.back().bytes, sub_at);
    return block + ifd(ifd0, 8) + ifd(sub, sub_at);
}

std::string icc_with_description(std::string_view description, bool v4) {
    std::string tag;
    if (v4) {
        tag = "mluc" + std::string(4, '\0') + be32(1) + be32(12) + "enUS" +
              be32(static_cast<std::uint32_t>(description.size() * 2)) + be32(28);
        // ASCII and Latin-1 test texts: each byte is one UTF-16 unit.
        for (const char c : description) tag += be16(static_cast<unsigned char>(c));
    } else {
        tag = "desc" + std::string(4, '\0') + be32(static_cast<std::uint32_t>(description.size() + 1)) +
              std::string(description) + '\0';
    }
    const std::uint32_t tag_at = 128 + 4 + 12;
    std::string icc = be32(static_cast<std::uint32_t>(tag_at + tag.size())) + std::string(124, '\0');
    icc += be32(1) + "desc" + be32(tag_at) + be32(static_cast<std::uint32_t>(tag.size()));
    return icc + tag;
}

std::string jpeg_with_metadata(std::string_view exif, std::string_view icc) {
    std::string file = "\xFF\xD8";
    file += jpeg_segment(0xE1, std::string("Exif\0\0", 6) + std::string(exif));
    if (!icc.empty())
        file += jpeg_segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(icc));
    return file + jpeg_segment(0xDA, std::string(10, '\0')) + "\xFF\xD9";
}

std::string png_with_metadata(std::string_view exif, std::string_view profile_name) {
    std::string file = "\x89PNG\r\n\x1A\n";
    file += png_chunk("IHDR", be32(1) + be32(1) + std::string("\x08\x02\0\0\0", 5));
    if (!profile_name.empty())
        file += png_chunk("iCCP", std::string(profile_name) + std::string("\0\0", 2) + "x");
    file += png_chunk("eXIf", exif);
    return file + png_chunk("IDAT", "") + png_chunk("IEND", "");
}

std::string webp_with_metadata(std::string_view exif, bool exif_prefix) {
    std::string chunk = exif_prefix ? std::string("Exif\0\0", 6) + std::string(exif) : std::string(exif);
    std::string body = "WEBP";
    std::string vp8l = "VP8L";
    put32(&vp8l, 5);
    vp8l += std::string("\x2F\0\0\0\0", 5) + '\0';  // padded to even
    std::string exif_chunk = "EXIF";
    put32(&exif_chunk, static_cast<std::uint32_t>(chunk.size()));
    exif_chunk += chunk;
    if (chunk.size() % 2) exif_chunk += '\0';
    body += vp8l + exif_chunk;
    std::string file = "RIFF";
    put32(&file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}
