#include "platform/codecs/heif/heif_boxes.h"

#include <algorithm>
#include <unordered_map>

#include "platform/codecs/isobmff_boxes.h"

namespace platform::codecs {

namespace {

bool is_field_size(std::uint64_t size) { return size == 0 || size == 4 || size == 8; }

// The items the file lists, by id: their type, their bytes (when in one piece of the file or of
// its idat box) and the 1-based indexes of their properties.
struct Item {
    std::uint32_t type = 0;
    bool located = false;
    Bytes bytes;
    std::vector<std::uint64_t> properties;
};
using Items = std::unordered_map<std::uint32_t, Item>;

bool read_item_types(Bytes iinf, Items* items) {
    BoxReader in{iinf};
    const std::uint32_t version = in.version();
    in.number(version == 0 ? 2 : 4);  // entry count: the boxes say it again
    std::vector<Box> entries;
    if (!in.ok || !boxes_of(in.rest(), &entries)) return false;
    for (const Box& entry : entries) {
        if (entry.type != fourcc("infe")) continue;
        BoxReader infe{entry.body};
        const std::uint32_t infe_version = infe.version();
        if (infe_version < 2) continue;  // no item type in these
        const auto id = static_cast<std::uint32_t>(infe.number(infe_version == 2 ? 2 : 4));
        const std::uint64_t protection = infe.number(2);
        const auto type = static_cast<std::uint32_t>(infe.number(4));
        if (!infe.ok) return false;
        // A protected item is no picture we can read.
        (*items)[id].type = protection == 0 ? type : 0;
    }
    return true;
}

bool read_item_locations(Bytes file, Bytes iloc, Bytes idat, Items* items) {
    BoxReader in{iloc};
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
        const auto id = static_cast<std::uint32_t>(in.number(version < 2 ? 2 : 4));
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
        // Data in another file or in pieces: libheif puts it together.
        const Bytes source = method == 0 ? file : method == 1 ? idat : Bytes{};
        if (source.empty() || data_reference != 0 || extents != 1 || length == 0) continue;
        if (base > source.size() || offset > source.size() - base ||
            length > source.size() - base - offset)
            continue;
        Item& item = (*items)[id];
        item.located = true;
        item.bytes = source.subspan(static_cast<std::size_t>(base + offset),
                                    static_cast<std::size_t>(length));
    }
    return in.ok;
}

// Several ipma boxes may list an item's properties.
bool read_item_properties(const std::vector<Box>& iprp, Items* items) {
    for (const Box& box : iprp) {
        if (box.type != fourcc("ipma")) continue;
        BoxReader in{box.body};
        std::uint32_t flags = 0;
        const std::uint32_t version = in.version(&flags);
        const bool wide = (flags & 1) != 0;
        const std::uint64_t count = in.number(4);
        for (std::uint64_t i = 0; i < count && in.ok; ++i) {
            const auto id = static_cast<std::uint32_t>(in.number(version < 1 ? 2 : 4));
            const std::uint64_t associations = in.number(1);
            const auto it = items->find(id);
            for (std::uint64_t a = 0; a < associations && in.ok; ++a) {
                const std::uint64_t value = in.number(wide ? 2 : 1);
                if (it != items->end())
                    it->second.properties.push_back(value & (wide ? 0x7FFF : 0x7F));
            }
        }
        if (!in.ok) return false;
    }
    return true;
}

// The items `from` is made of (its `dimg` reference), in order.
bool derived_from(Bytes iref, std::uint32_t from, std::vector<std::uint32_t>* ids) {
    BoxReader in{iref};
    const std::uint32_t version = in.version();
    const std::size_t id_size = version == 0 ? 2 : 4;
    std::vector<Box> references;
    if (!in.ok || !boxes_of(in.rest(), &references)) return false;
    for (const Box& reference : references) {
        BoxReader r{reference.body};
        const std::uint64_t item = r.number(id_size);
        const std::uint64_t count = r.number(2);
        if (!r.ok) return false;
        if (reference.type != fourcc("dimg") || item != from) continue;
        if (!ids->empty()) return false;  // said twice
        for (std::uint64_t i = 0; i < count && r.ok; ++i)
            ids->push_back(static_cast<std::uint32_t>(r.number(id_size)));
        if (!r.ok) return false;
    }
    return true;
}

bool read_hvcc(Bytes body, HevcItem* item) {
    BoxReader in{body};
    in.number(21);
    item->length_size = static_cast<std::uint32_t>(in.number(1) & 3) + 1;
    if (item->length_size == 3) return false;
    const std::uint64_t arrays = in.number(1);
    for (std::uint64_t a = 0; a < arrays && in.ok; ++a) {
        in.number(1);  // completeness and unit type: the units say their type themselves
        const std::uint64_t units = in.number(2);
        for (std::uint64_t u = 0; u < units && in.ok; ++u) {
            const auto size = static_cast<std::size_t>(in.number(2));
            if (in.ok && size <= in.bytes.size() - in.at) {
                item->headers.push_back(in.bytes.subspan(in.at, size));
                in.at += size;
            } else {
                in.ok = false;
            }
        }
    }
    return in.ok;
}

// The bits of an HEVC unit's payload, its emulation prevention bytes left out.
struct BitReader {
    Bytes bytes;
    std::size_t at = 0;  // in bytes
    int bit = 0;
    int zeros = 0;  // zero bytes just read
    bool ok = true;

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit == 0 && zeros >= 2 && at < bytes.size() && bytes[at] == 3) {
                ++at;
                zeros = 0;
            }
            if (at >= bytes.size()) {
                ok = false;
                return 0;
            }
            value = value << 1 | (bytes[at] >> (7 - bit) & 1);
            if (++bit == 8) {
                zeros = bytes[at] == 0 ? zeros + 1 : 0;
                bit = 0;
                ++at;
            }
        }
        return value;
    }
    // Exp-Golomb, as far as 32 bits.
    std::uint32_t ue() {
        int leading = 0;
        while (ok && bits(1) == 0)
            if (++leading > 31) ok = false;
        return ok ? (std::uint32_t{1} << leading) - 1 + bits(leading) : 0;
    }
};

// The picture size a sequence parameter set gives, after its conformance window.
bool coded_size_of(Bytes sps, ImageSize* size) {
    BitReader in{sps};
    if (in.bits(16) >> 9 != 33) return false;  // the unit header: not an SPS
    in.bits(4);
    const std::uint32_t sub_layers = in.bits(3);
    in.bits(1);
    in.bits(32), in.bits(32), in.bits(32);  // general profile, constraints and level
    std::uint32_t present[8] = {};
    for (std::uint32_t i = 0; i < sub_layers; ++i) present[i] = in.bits(2);
    if (sub_layers > 0)
        for (std::uint32_t i = sub_layers; i < 8; ++i) in.bits(2);
    for (std::uint32_t i = 0; i < sub_layers; ++i) {
        if (present[i] & 2) in.bits(32), in.bits(32), in.bits(24);
        if (present[i] & 1) in.bits(8);
    }
    in.ue();  // its id
    const std::uint32_t chroma = in.ue();
    const bool separate_planes = chroma == 3 && in.bits(1) != 0;
    const std::uint32_t width = in.ue();
    const std::uint32_t height = in.ue();
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (in.bits(1)) left = in.ue(), right = in.ue(), top = in.ue(), bottom = in.ue();
    const std::uint64_t unit_x = !separate_planes && (chroma == 1 || chroma == 2) ? 2 : 1;
    const std::uint64_t unit_y = !separate_planes && chroma == 1 ? 2 : 1;
    const std::uint64_t cut_x = unit_x * (std::uint64_t{left} + right);
    const std::uint64_t cut_y = unit_y * (std::uint64_t{top} + bottom);
    if (!in.ok || chroma > 3 || cut_x >= width || cut_y >= height) return false;
    *size = {static_cast<std::uint32_t>(width - cut_x), static_cast<std::uint32_t>(height - cut_y)};
    return true;
}

// Where a stored pixel goes on screen: x' = xx x + xy y, y' = yx x + yy y (y pointing down).
struct Turn {
    int xx = 1, xy = 0, yx = 0, yy = 1;
    bool operator==(const Turn&) const = default;
};

Turn then(const Turn& first, const Turn& second) {
    return {
        second.xx * first.xx + second.xy * first.yx, second.xx * first.xy + second.xy * first.yy,
        second.yx * first.xx + second.yy * first.yx, second.yx * first.xy + second.yy * first.yy};
}

// The EXIF orientations 1 to 8 as turns.
constexpr Turn EXIF_TURNS[] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                               {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};

std::int32_t orientation_of(const Turn& turn) {
    for (std::int32_t i = 0; i < 8; ++i)
        if (EXIF_TURNS[i] == turn) return i + 1;
    return 1;
}

// What a picture's properties say. Only hvcC, ispe, irot, imir, colr and pixi are understood;
// any other (clap, ...) leaves the picture to libheif.
struct Properties {
    bool have_hvcc = false;
    bool have_ispe = false;
    Turn turn;
};

bool read_properties(const std::vector<Box>& ipco, const std::vector<std::uint64_t>& indexes,
                     bool turns_allowed, HevcItem* item, Properties* said) {
    for (const std::uint64_t index : indexes) {
        if (index == 0) continue;  // no property
        if (index > ipco.size()) return false;
        const Box& property = ipco[static_cast<std::size_t>(index - 1)];
        BoxReader in{property.body};
        if (property.type == fourcc("hvcC")) {
            if (said->have_hvcc || !read_hvcc(property.body, item)) return false;
            said->have_hvcc = true;
        } else if (property.type == fourcc("ispe")) {
            in.version();
            item->size.width = static_cast<std::uint32_t>(in.number(4));
            item->size.height = static_cast<std::uint32_t>(in.number(4));
            if (said->have_ispe) return false;
            said->have_ispe = true;
        } else if (turns_allowed && property.type == fourcc("irot")) {
            // Anticlockwise, in quarter turns.
            const std::uint64_t quarters = in.number(1) & 3;
            for (std::uint64_t i = 0; i < quarters; ++i)
                said->turn = then(said->turn, {0, 1, -1, 0});
        } else if (turns_allowed && property.type == fourcc("imir")) {
            // 0 swaps top and bottom, 1 left and right: the reading phones and libheif share
            // (the first text of the format said it the other way round).
            const bool left_right = (in.number(1) & 1) != 0;
            said->turn = then(said->turn, left_right ? Turn{-1, 0, 0, 1} : Turn{1, 0, 0, -1});
        } else if (property.type != fourcc("colr") && property.type != fourcc("pixi")) {
            return false;
        }
        if (!in.ok) return false;
    }
    return said->have_ispe && item->size.width > 0 && item->size.height > 0;
}

// A tile: a coded picture with nothing but its size and colours said about it.
bool read_tile(const Items& items, const std::vector<Box>& ipco, std::uint32_t id, HevcItem* tile) {
    const auto it = items.find(id);
    if (it == items.end() || it->second.type != fourcc("hvc1") || !it->second.located) return false;
    Properties said;
    if (!read_properties(ipco, it->second.properties, false, tile, &said) || !said.have_hvcc)
        return false;
    tile->data = it->second.bytes;
    return true;
}

// The tiles cover the picture, the last column and row only in part, and are whole 8 x 8
// blocks, so that each reduction the codec offers keeps every output pixel within one tile.
bool read_grid(const Items& items, const std::vector<Box>& ipco, Bytes grid,
               const std::vector<std::uint32_t>& ids, HevcImage* image) {
    BoxReader in{grid};
    const std::uint64_t version = in.number(1);
    const bool wide = (in.number(1) & 1) != 0;
    image->rows = static_cast<std::uint32_t>(in.number(1)) + 1;
    image->columns = static_cast<std::uint32_t>(in.number(1)) + 1;
    const ImageSize output{static_cast<std::uint32_t>(in.number(wide ? 4 : 2)),
                           static_cast<std::uint32_t>(in.number(wide ? 4 : 2))};
    if (!in.ok || version != 0 || !(output == image->size) ||
        ids.size() != std::size_t{image->rows} * image->columns)
        return false;
    image->tiles.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (!read_tile(items, ipco, ids[i], &image->tiles[i]) ||
            !(image->tiles[i].size == image->tiles[0].size))
            return false;
    const ImageSize tile = image->tiles[0].size;
    const auto covers = [](std::uint32_t side, std::uint32_t count, std::uint32_t whole) {
        return std::uint64_t{side} * count >= whole && std::uint64_t{side} * (count - 1) < whole;
    };
    return tile.width % 8 == 0 && tile.height % 8 == 0 && tile.width <= MAX_SIDE &&
           tile.height <= MAX_SIDE && covers(tile.width, image->columns, output.width) &&
           covers(tile.height, image->rows, output.height);
}

}  // namespace

bool find_hevc_image(Bytes file, HevcImage* image) {
    std::vector<Box> top;
    if (!boxes_of(file, &top)) return false;
    const Box* meta = find(top, fourcc("meta"));
    std::vector<Box> inside;
    if (!meta || meta->body.size() < 4 || !boxes_of(meta->body.subspan(4), &inside)) return false;
    const Box* pitm = find(inside, fourcc("pitm"));
    const Box* iinf = find(inside, fourcc("iinf"));
    const Box* iloc = find(inside, fourcc("iloc"));
    const Box* iprp = find(inside, fourcc("iprp"));
    const Box* idat = find(inside, fourcc("idat"));
    if (!pitm || !iinf || !iloc || !iprp) return false;
    BoxReader in{pitm->body};
    const std::uint32_t version = in.version();
    const auto id = static_cast<std::uint32_t>(in.number(version == 0 ? 2 : 4));
    Items items;
    std::vector<Box> properties;
    if (!in.ok || !read_item_types(iinf->body, &items) ||
        !read_item_locations(file, iloc->body, idat ? idat->body : Bytes{}, &items) ||
        !boxes_of(iprp->body, &properties) || !read_item_properties(properties, &items))
        return false;
    const Box* ipco = find(properties, fourcc("ipco"));
    std::vector<Box> listed;
    const auto primary = items.find(id);
    if (!ipco || !boxes_of(ipco->body, &listed) || primary == items.end() ||
        !primary->second.located)
        return false;
    HevcItem item;
    Properties said;
    if (!read_properties(listed, primary->second.properties, true, &item, &said)) return false;
    image->size = item.size;
    image->orientation = orientation_of(said.turn);
    if (primary->second.type == fourcc("hvc1")) {
        // Some writers give a turned picture's size as shown: the stream's own is the one.
        ImageSize coded;
        if (!said.have_hvcc || item.headers.empty() ||
            !std::any_of(item.headers.begin(), item.headers.end(),
                         [&](Bytes unit) { return coded_size_of(unit, &coded); }))
            return false;
        item.data = primary->second.bytes;
        item.size = image->size = coded;
        image->tiles.assign(1, std::move(item));
        return true;
    }
    const Box* iref = find(inside, fourcc("iref"));
    std::vector<std::uint32_t> ids;
    image->grid = true;
    return primary->second.type == fourcc("grid") && !said.have_hvcc && iref &&
           derived_from(iref->body, id, &ids) &&
           read_grid(items, listed, primary->second.bytes, ids, image);
}

}  // namespace platform::codecs
