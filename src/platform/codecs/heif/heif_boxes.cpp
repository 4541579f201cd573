#include "platform/codecs/heif/heif_boxes.h"

#include <algorithm>

namespace platform::codecs {

namespace {

constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

// Big-endian numbers read one after another; reading past the end leaves `ok` false.
struct Reader {
    Bytes bytes;
    std::size_t at = 0;
    bool ok = true;

    std::uint64_t number(std::size_t size) {
        if (size > bytes.size() - at) {
            ok = false;
            at = bytes.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
        at += size;
        return value;
    }
    // A full box's version; its flags go to `flags`.
    std::uint32_t version(std::uint32_t* flags = nullptr) {
        const auto word = static_cast<std::uint32_t>(number(4));
        if (flags) *flags = word & 0xFFFFFF;
        return word >> 24;
    }
    Bytes rest() const { return bytes.subspan(at); }
};

struct Box {
    std::uint32_t type = 0;
    Bytes body;  // after the header
};

// The boxes laid one after another in `bytes`; false when one runs past the end.
bool boxes_of(Bytes bytes, std::vector<Box>* boxes) {
    Reader in{bytes};
    while (in.ok && in.at < bytes.size()) {
        const std::size_t start = in.at;
        std::uint64_t size = in.number(4);
        const auto type = static_cast<std::uint32_t>(in.number(4));
        if (size == 1) size = in.number(8);
        if (size == 0) size = bytes.size() - start;
        const std::size_t header = in.at - start;
        if (!in.ok || size < header || size > bytes.size() - start) return false;
        boxes->push_back({type, bytes.subspan(in.at, static_cast<std::size_t>(size) - header)});
        in.at = start + static_cast<std::size_t>(size);
    }
    return in.ok;
}

const Box* find(const std::vector<Box>& boxes, std::uint32_t type) {
    const auto it = std::find_if(boxes.begin(), boxes.end(),
                                 [type](const Box& box) { return box.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

bool is_hevc_item(Bytes iinf, std::uint32_t id) {
    Reader in{iinf};
    const std::uint32_t version = in.version();
    in.number(version == 0 ? 2 : 4);  // entry count: the boxes say it again
    std::vector<Box> entries;
    if (!in.ok || !boxes_of(in.rest(), &entries)) return false;
    for (const Box& entry : entries) {
        if (entry.type != fourcc("infe")) continue;
        Reader infe{entry.body};
        const std::uint32_t infe_version = infe.version();
        if (infe_version < 2) continue;  // no item type in these
        const std::uint64_t item = infe.number(infe_version == 2 ? 2 : 4);
        const std::uint64_t protection = infe.number(2);
        const std::uint64_t type = infe.number(4);
        if (infe.ok && item == id) return protection == 0 && type == fourcc("hvc1");
    }
    return false;
}

bool is_field_size(std::uint64_t size) { return size == 0 || size == 4 || size == 8; }

// The item's bytes when they lie in one extent of the file itself.
bool item_bytes(Bytes file, Bytes iloc, std::uint32_t id, Bytes* bytes) {
    Reader in{iloc};
    const std::uint32_t version = in.version();
    if (version > 2) return false;
    const std::uint64_t sizes = in.number(2);
    const std::uint64_t offset_size = sizes >> 12, length_size = sizes >> 8 & 15;
    const std::uint64_t base_size = sizes >> 4 & 15, index_size = version > 0 ? sizes & 15 : 0;
    if (!is_field_size(offset_size) || !is_field_size(length_size) || !is_field_size(base_size) ||
        !is_field_size(index_size))
        return false;
    const std::uint64_t count = in.number(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && in.ok; ++i) {
        const std::uint64_t item = in.number(version < 2 ? 2 : 4);
        const std::uint64_t method = version > 0 ? in.number(2) & 15 : 0;
        const std::uint64_t data_reference = in.number(2);
        const std::uint64_t base = in.number(base_size);
        const std::uint64_t extents = in.number(2);
        std::uint64_t offset = 0, length = 0;
        for (std::uint64_t e = 0; e < extents && in.ok; ++e) {
            in.number(index_size);
            offset = in.number(offset_size);
            length = in.number(length_size);
        }
        if (!in.ok) return false;
        if (item != id) continue;
        // Data in the idat box, in another file or in pieces: libheif puts it together.
        if (method != 0 || data_reference != 0 || extents != 1 || length == 0) return false;
        if (base > file.size() || offset > file.size() - base ||
            length > file.size() - base - offset)
            return false;
        *bytes =
            file.subspan(static_cast<std::size_t>(base + offset), static_cast<std::size_t>(length));
        return true;
    }
    return false;
}

// The 1-based indexes into ipco of the properties the item has (several ipma boxes may list them).
std::vector<std::uint64_t> property_indexes(const std::vector<Box>& iprp, std::uint32_t id,
                                            bool* ok) {
    std::vector<std::uint64_t> indexes;
    for (const Box& box : iprp) {
        if (box.type != fourcc("ipma")) continue;
        Reader in{box.body};
        std::uint32_t flags = 0;
        const std::uint32_t version = in.version(&flags);
        const bool wide = (flags & 1) != 0;
        const std::uint64_t count = in.number(4);
        for (std::uint64_t i = 0; i < count && in.ok; ++i) {
            const std::uint64_t item = in.number(version < 1 ? 2 : 4);
            const std::uint64_t associations = in.number(1);
            for (std::uint64_t a = 0; a < associations && in.ok; ++a) {
                const std::uint64_t value = in.number(wide ? 2 : 1);
                if (item == id) indexes.push_back(value & (wide ? 0x7FFF : 0x7F));
            }
        }
        if (!in.ok) *ok = false;
    }
    return indexes;
}

bool read_hvcc(Bytes body, PlainHevcPicture* picture) {
    Reader in{body};
    in.number(21);
    picture->length_size = static_cast<std::uint32_t>(in.number(1) & 3) + 1;
    if (picture->length_size == 3) return false;
    const std::uint64_t arrays = in.number(1);
    for (std::uint64_t a = 0; a < arrays && in.ok; ++a) {
        in.number(1);  // completeness and unit type: the units say their type themselves
        const std::uint64_t units = in.number(2);
        for (std::uint64_t u = 0; u < units && in.ok; ++u) {
            const auto size = static_cast<std::size_t>(in.number(2));
            if (in.ok && size <= in.bytes.size() - in.at) {
                picture->headers.push_back(in.bytes.subspan(in.at, size));
                in.at += size;
            } else {
                in.ok = false;
            }
        }
    }
    return in.ok;
}

// Only these leave the decoded picture as it is; any other property (irot, imir, clap, ...)
// changes it or is not understood here.
bool read_properties(const std::vector<Box>& ipco, const std::vector<std::uint64_t>& indexes,
                     PlainHevcPicture* picture) {
    bool have_hvcc = false, have_ispe = false;
    for (const std::uint64_t index : indexes) {
        if (index == 0) continue;  // no property
        if (index > ipco.size()) return false;
        const Box& property = ipco[static_cast<std::size_t>(index - 1)];
        if (property.type == fourcc("hvcC")) {
            if (have_hvcc || !read_hvcc(property.body, picture)) return false;
            have_hvcc = true;
        } else if (property.type == fourcc("ispe")) {
            Reader in{property.body};
            in.version();
            picture->size.width = static_cast<std::uint32_t>(in.number(4));
            picture->size.height = static_cast<std::uint32_t>(in.number(4));
            if (!in.ok || have_ispe) return false;
            have_ispe = true;
        } else if (property.type != fourcc("colr") && property.type != fourcc("pixi")) {
            return false;
        }
    }
    return have_hvcc && have_ispe && picture->size.width > 0 && picture->size.height > 0;
}

}  // namespace

bool find_plain_hevc_picture(Bytes file, PlainHevcPicture* picture) {
    std::vector<Box> top;
    if (!boxes_of(file, &top)) return false;
    const Box* meta = find(top, fourcc("meta"));
    std::vector<Box> inside;
    if (!meta || meta->body.size() < 4 || !boxes_of(meta->body.subspan(4), &inside)) return false;
    const Box* pitm = find(inside, fourcc("pitm"));
    const Box* iinf = find(inside, fourcc("iinf"));
    const Box* iloc = find(inside, fourcc("iloc"));
    const Box* iprp = find(inside, fourcc("iprp"));
    if (!pitm || !iinf || !iloc || !iprp) return false;
    Reader in{pitm->body};
    const std::uint32_t version = in.version();
    const auto id = static_cast<std::uint32_t>(in.number(version == 0 ? 2 : 4));
    if (!in.ok || !is_hevc_item(iinf->body, id) ||
        !item_bytes(file, iloc->body, id, &picture->data))
        return false;
    std::vector<Box> properties;
    if (!boxes_of(iprp->body, &properties)) return false;
    const Box* ipco = find(properties, fourcc("ipco"));
    std::vector<Box> listed;
    if (!ipco || !boxes_of(ipco->body, &listed)) return false;
    bool ok = true;
    const std::vector<std::uint64_t> indexes = property_indexes(properties, id, &ok);
    return ok && read_properties(listed, indexes, picture);
}

}  // namespace platform::codecs
