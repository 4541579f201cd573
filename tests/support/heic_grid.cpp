#include "support/heic_grid.h"

#include <string_view>
#include <tuple>

namespace {

void be16(std::string* s, std::uint32_t v) {
    s->push_back(static_cast<char>(v >> 8 & 0xFF));
    s->push_back(static_cast<char>(v & 0xFF));
}

void be32(std::string* s, std::uint32_t v) {
    be16(s, v >> 16);
    be16(s, v & 0xFFFF);
}

std::uint32_t big_endian32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<unsigned char>(s[i]);
    return v;
}

std::string box(std::string_view type, std::string_view payload) {
    std::string out;
    be32(&out, static_cast<std::uint32_t>(8 + payload.size()));
    out += type;
    out += payload;
    return out;
}

std::string full_box(std::string_view type, std::uint8_t version, std::uint32_t flags,
                     std::string_view payload) {
    std::string head;
    be32(&head, std::uint32_t{version} << 24 | flags);
    return box(type, head + std::string(payload));
}

// The payload of the first box of `type`; libheif writes hvcC, ispe and mdat once in a
// one-picture file.
std::string payload_of(const std::string& file, std::string_view type) {
    const std::size_t at = file.find(type);
    if (at == std::string::npos || at < 4) return {};
    const std::uint32_t size = big_endian32(file, at - 4);
    if (size < 8 || at - 4 + size > file.size()) return {};
    return file.substr(at + 4, size - 8);
}

std::string item_info(std::uint16_t id, std::string_view type, bool hidden) {
    std::string payload;
    be16(&payload, id);
    be16(&payload, 0);  // not protected
    payload += type;
    payload.push_back('\0');  // no name
    return full_box("infe", 2, hidden ? 1 : 0, payload);
}

std::string size_property(std::uint32_t width, std::uint32_t height) {
    std::string payload;
    be32(&payload, width);
    be32(&payload, height);
    return full_box("ispe", 0, 0, payload);
}

constexpr std::uint16_t GRID_ID = 1;
constexpr std::uint16_t TILE_ID = 2;

std::string meta_box(const std::string& hvcc, std::uint32_t tile_width, std::uint32_t tile_height,
                     std::uint32_t columns, std::uint32_t rows, std::uint32_t tile_offset,
                     std::uint32_t tile_length) {
    std::string handler(4, '\0');
    handler += "pict";
    handler += std::string(13, '\0');  // reserved, then an empty name

    std::string primary;
    be16(&primary, GRID_ID);

    // The grid's description in idat, the tile's bytes in mdat; 4-byte offsets and lengths.
    std::string locations{'\x44', '\x00'};
    be16(&locations, 2);
    for (const auto& [id, method, offset, length] :
         {std::tuple{GRID_ID, 1u, 0u, 8u}, std::tuple{TILE_ID, 0u, tile_offset, tile_length}}) {
        be16(&locations, id);
        be16(&locations, method);
        be16(&locations, 0);  // data reference: this file
        be16(&locations, 1);  // one extent
        be32(&locations, offset);
        be32(&locations, length);
    }

    std::string infos;
    be16(&infos, 2);
    infos += item_info(GRID_ID, "grid", false) + item_info(TILE_ID, "hvc1", true);

    std::string tiles;
    be16(&tiles, GRID_ID);
    be16(&tiles, columns * rows);
    for (std::uint32_t i = 0; i < columns * rows; ++i) be16(&tiles, TILE_ID);

    // Properties 1 (hvcC) and 2 (the tile's size) go with the tile, 3 with the grid.
    const std::string properties =
        box("ipco", box("hvcC", hvcc) + size_property(tile_width, tile_height) +
                        size_property(tile_width * columns, tile_height * rows));
    std::string associations;
    be32(&associations, 2);
    be16(&associations, TILE_ID);
    associations += {'\x02', '\x81', '\x02'};  // hvcC essential
    be16(&associations, GRID_ID);
    associations += {'\x01', '\x03'};

    std::string grid{'\0', '\0', static_cast<char>(rows - 1), static_cast<char>(columns - 1)};
    be16(&grid, tile_width * columns);
    be16(&grid, tile_height * rows);

    return full_box("meta", 0, 0,
                    full_box("hdlr", 0, 0, handler) + full_box("pitm", 0, 0, primary) +
                        full_box("iloc", 1, 0, locations) + full_box("iinf", 0, 0, infos) +
                        full_box("iref", 0, 0, box("dimg", tiles)) +
                        box("iprp", properties + full_box("ipma", 0, 0, associations)) +
                        box("idat", grid));
}

}  // namespace

std::string heic_grid_of_one_tile(const std::string& tile_heic, std::uint32_t columns,
                                  std::uint32_t rows) {
    const std::string hvcc = payload_of(tile_heic, "hvcC");
    const std::string size = payload_of(tile_heic, "ispe");
    const std::string data = payload_of(tile_heic, "mdat");
    if (hvcc.empty() || size.size() != 12 || data.empty()) return {};
    const std::uint32_t width = big_endian32(size, 4);
    const std::uint32_t height = big_endian32(size, 8);
    std::string type;
    type += "heic";
    be32(&type, 0);
    type += "mif1heic";
    const std::string file_type = box("ftyp", type);
    const auto length = static_cast<std::uint32_t>(data.size());
    // The meta box's size does not depend on where the tile lies: measure it, then place it.
    const std::size_t meta_size = meta_box(hvcc, width, height, columns, rows, 0, length).size();
    const auto offset = static_cast<std::uint32_t>(file_type.size() + meta_size + 8);
    return file_type + meta_box(hvcc, width, height, columns, rows, offset, length) +
           box("mdat", data);
}
