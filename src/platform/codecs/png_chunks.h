#pragma once
// Walking a PNG's chunks: length, type, data and CRC, each chunk checked to lie inside the file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace platform::codecs {

struct PngChunk {
    const std::uint8_t* type = nullptr;  // four bytes; the CRC covers them and the data
    std::span<const std::uint8_t> data;
    std::uint32_t crc = 0;
    std::size_t next = 0;  // where the chunk after it starts

    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

inline std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunk starting at `at` (8, after the signature, for the first); none when the file ends
// before it does.
inline std::optional<PngChunk> png_chunk_at(std::span<const std::uint8_t> file, std::size_t at) {
    if (at > file.size() || file.size() - at < 12) return std::nullopt;
    const std::size_t length = read_be32(&file[at]);
    if (length > file.size() - at - 12) return std::nullopt;
    const std::uint8_t* type = &file[at + 4];
    return PngChunk{type, file.subspan(at + 8, length), read_be32(type + 4 + length),
                    at + 12 + length};
}

}  // namespace platform::codecs
