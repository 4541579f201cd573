#include "support/heic_grid.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void put(std::string* out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string box(const char* type, const std::string& body) {
    std::string out;
    put(&out, body.size() + 8, 4);
    return out + type + body;
}

std::string full_box(const char* type, std::uint32_t version_and_flags, const std::string& body) {
    std::string head;
    put(&head, version_and_flags, 4);
    return box(type, head + body);
}

// The body of the first box of `type` inside `bytes` (found by its name), or empty.
std::string body_of(const std::string& bytes, const char* type) {
    const std::size_t at = bytes.find(type);
    if (at == std::string::npos || at < 4) return {};
    std::uint32_t size = 0;
    for (std::size_t i = at - 4; i < at; ++i)
        size = size << 8 | static_cast<std::uint8_t>(bytes[i]);
    if (size < 8 || at - 4 + size > bytes.size()) return {};
    return bytes.substr(at + 4, size - 8);
}

struct CodedTile {
    std::string hvcc;  // box bodies
    std::string colr;
    std::string data;
};

// The tile at (left, top) of `image`, the part past its edge filled with the edge, coded by
// libheif as a picture of its own.
CodedTile code_tile(const TestImage& image, std::uint32_t left, std::uint32_t top,
                    std::uint32_t width, std::uint32_t height, const char* chroma) {
#if defined(__SANITIZE_ADDRESS__)
    // x265 keeps a few process-wide blocks that it never frees.
    const __lsan::ScopedDisabler encoder_blocks;
#endif
    CodedTile tile;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
        heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoder_set_parameter(encoder, "chroma", chroma);
        heif_image* picture = nullptr;
        heif_image_create(static_cast<int>(width), static_cast<int>(height), heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, static_cast<int>(width),
                             static_cast<int>(height), 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* bgra = image.at(std::min(left + x, image.width - 1),
                                                    std::min(top + y, image.height - 1));
                std::uint8_t* rgb = plane + y * static_cast<std::uint32_t>(stride) + x * 3;
                rgb[0] = bgra[2], rgb[1] = bgra[1], rgb[2] = bgra[0];
            }
        heif_image_handle* handle = nullptr;
        heif_context_encode_image(context, picture, encoder, nullptr, &handle);
        if (handle) heif_image_handle_release(handle);
        heif_image_release(picture);
        heif_encoder_release(encoder);
        const std::string file = heif_context_bytes(context);
        // One picture: its data is all of the mdat box.
        const std::size_t mdat = file.rfind("mdat");
        tile = {body_of(file, "hvcC"), body_of(file, "colr"),
                body_of(file.substr(mdat - 4), "mdat")};
    }
    heif_context_free(context);
    return tile;
}

std::string ispe(std::uint32_t width, std::uint32_t height) {
    std::string body;
    put(&body, width, 4);
    put(&body, height, 4);
    return full_box("ispe", 0, body);
}

std::string infe(std::uint32_t id, const char* type, bool hidden) {
    std::string body;
    put(&body, id, 2);
    put(&body, 0, 2);
    body += type;
    body.push_back('\0');
    return full_box("infe", 2u << 24 | (hidden ? 1 : 0), body);
}

}  // namespace

std::string heic_grid_file(const TestImage& image, const HeicLayout& layout,
                           void (*spoil)(HeicGridBoxes&)) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return {};
    HeicGridBoxes grid;
    grid.width = image.width;
    grid.height = image.height;
    grid.tile_width = layout.grid ? layout.tile_width : image.width;
    grid.tile_height = layout.grid ? layout.tile_height : image.height;
    grid.columns = (image.width + grid.tile_width - 1) / grid.tile_width;
    grid.rows = (image.height + grid.tile_height - 1) / grid.tile_height;
    std::vector<CodedTile> tiles;
    for (std::uint32_t r = 0; r < grid.rows; ++r)
        for (std::uint32_t c = 0; c < grid.columns; ++c) {
            tiles.push_back(code_tile(image, c * grid.tile_width, r * grid.tile_height,
                                      grid.tile_width, grid.tile_height, layout.chroma));
            if (tiles.back().hvcc.empty()) return {};
            grid.tile_ids.push_back(static_cast<std::uint32_t>(tiles.size()) + 1);
        }
    if (spoil) spoil(grid);

    // Items: 1 the grid (when there is one), 2... the tiles.
    const std::uint32_t primary = layout.grid ? 1 : 2;
    std::vector<std::string> listed;
    const auto add = [&](std::string property) {
        listed.push_back(std::move(property));
        return listed.size();  // 1-based
    };
    std::vector<std::size_t> hvcc;
    for (const CodedTile& tile : tiles) hvcc.push_back(add(box("hvcC", tile.hvcc)));
    const std::size_t colr = tiles[0].colr.empty() ? 0 : add(box("colr", tiles[0].colr));
    const std::size_t tile_ispe = add(ispe(grid.tile_width, grid.tile_height));
    // What the shown picture has beyond its size and colours.
    std::vector<std::size_t> shown;
    if (layout.clap) {
        // (width - 3) x (height - 2), its centre 3/2 right of the picture's and 2/2 below it.
        std::string body;
        for (const std::uint32_t value : {grid.width - 3, 1u, grid.height - 2, 1u, 3u, 2u, 2u, 2u})
            put(&body, value, 4);
        shown.push_back(add(box("clap", body)));
    }
    for (const HeicTurn& turn : layout.turns) {
        std::string body;
        put(&body, turn.value, 1);
        shown.push_back(add(box(turn.mirror ? "imir" : "irot", body)));
    }
    const std::size_t grid_ispe = layout.grid ? add(ispe(grid.width, grid.height)) : 0;
    std::string ipco;
    for (const std::string& property : listed) ipco += property;

    std::string ipma;
    const std::uint32_t items = static_cast<std::uint32_t>(tiles.size()) + (layout.grid ? 1 : 0);
    put(&ipma, items, 4);
    const auto associate = [&](std::uint32_t id, std::vector<std::size_t> properties) {
        if (colr) properties.insert(properties.begin() + 1, colr);
        put(&ipma, id, 2);
        put(&ipma, properties.size(), 1);
        for (const std::size_t p : properties) put(&ipma, 0x8000 | p, 2);
    };
    if (layout.grid) {
        std::vector<std::size_t> properties{grid_ispe};
        properties.insert(properties.end(), shown.begin(), shown.end());
        associate(1, properties);
    }
    for (std::uint32_t i = 0; i < tiles.size(); ++i) {
        std::vector<std::size_t> properties{hvcc[i], tile_ispe};
        if (!layout.grid) properties.insert(properties.end(), shown.begin(), shown.end());
        associate(i + 2, properties);
    }

    std::string iinf;
    put(&iinf, items, 2);
    if (layout.grid) iinf += infe(1, "grid", false);
    for (std::uint32_t i = 0; i < tiles.size(); ++i) iinf += infe(i + 2, "hvc1", layout.grid);

    // The ImageGrid data in the idat box, as phones store it.
    std::string grid_data;
    put(&grid_data, 0, 2);
    put(&grid_data, grid.rows - 1, 1);
    put(&grid_data, grid.columns - 1, 1);
    put(&grid_data, grid.width, 2);
    put(&grid_data, grid.height, 2);
    std::string dimg;
    put(&dimg, 1, 2);
    put(&dimg, grid.tile_ids.size(), 2);
    for (const std::uint32_t id : grid.tile_ids) put(&dimg, id, 2);

    const auto meta_of = [&](std::uint64_t mdat_data) {
        std::string pitm;
        put(&pitm, primary, 2);
        std::string hdlr(4, '\0');
        hdlr += "pict" + std::string(12, '\0') + std::string(1, '\0');
        std::string iloc;
        put(&iloc, 0x4400, 2);  // 4-byte offsets and lengths, no base offset
        put(&iloc, items, 2);
        if (layout.grid) {
            put(&iloc, 1, 2), put(&iloc, 1, 2), put(&iloc, 0, 2), put(&iloc, 1, 2);
            put(&iloc, 0, 4), put(&iloc, grid_data.size(), 4);
        }
        std::uint64_t at = mdat_data;
        for (std::uint32_t i = 0; i < tiles.size(); ++i) {
            put(&iloc, i + 2, 2), put(&iloc, 0, 2), put(&iloc, 0, 2), put(&iloc, 1, 2);
            put(&iloc, at, 4), put(&iloc, tiles[i].data.size(), 4);
            at += tiles[i].data.size();
        }
        std::string body =
            full_box("hdlr", 0, hdlr) + full_box("pitm", 0, pitm) + full_box("iinf", 0, iinf);
        if (layout.grid) body += full_box("iref", 0, box("dimg", dimg));
        body += box("iprp", box("ipco", ipco) + full_box("ipma", 1, ipma));
        if (layout.grid) body += box("idat", grid_data);
        body += full_box("iloc", 1u << 24, iloc);
        return full_box("meta", 0, body);
    };
    std::string ftyp("heic");
    put(&ftyp, 0, 4);
    ftyp += "mif1heic";
    const std::string head = box("ftyp", ftyp);
    const std::size_t meta_size = meta_of(0).size();
    std::string mdat;
    for (const CodedTile& tile : tiles) mdat += tile.data;
    return head + meta_of(head.size() + meta_size + 8) + box("mdat", mdat);
}

std::vector<std::uint8_t> libheif_reduced(const std::string& bytes, std::uint32_t factor,
                                          platform::ImageSize* size) {
    std::vector<std::uint8_t> out;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr)
                .code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
                .code == heif_error_Ok) {
        int stride = 0;
        const std::uint8_t* rgba =
            heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const auto width =
            static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_interleaved));
        const auto height =
            static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_interleaved));
        *size = {(width + factor - 1) / factor, (height + factor - 1) / factor};
        out.resize(std::size_t{size->width} * size->height * 4);
        for (std::uint32_t y = 0; y < size->height; ++y)
            for (std::uint32_t x = 0; x < size->width; ++x)
                for (std::uint32_t c = 0; c < 4; ++c) {
                    std::uint32_t total = 0, count = 0;
                    for (std::uint32_t v = y * factor; v < std::min(height, (y + 1) * factor); ++v)
                        for (std::uint32_t u = x * factor; u < std::min(width, (x + 1) * factor);
                             ++u, ++count)
                            total += rgba[std::size_t{v} * static_cast<std::size_t>(stride) +
                                          u * 4 + (c == 3 ? 3 : 2 - c)];
                    out[(std::size_t{y} * size->width + x) * 4 + c] =
                        static_cast<std::uint8_t>((total + count / 2) / count);
                }
    }
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(context);
    return out;
}
