/*
 * Keeps the normal-window rectangle in a 16-byte record of four little-endian 32-bit integers
 * (left, top, width, height) under the config folder. load_normal_rect reads the file and hands it
 * to parse_normal_rect, which rejects a wrong size, a window below 320x240 or wider or taller than
 * the virtual screen, or one outside it; store_normal_rect writes what encode_normal_rect builds.
 * default_normal_rect supplies a centred rectangle when nothing usable is saved.
 */
#include "app/normal_rect.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/system.h"

namespace {

constexpr std::size_t record_size = 16;
constexpr std::int64_t min_width = 320;
constexpr std::int64_t min_height = 240;

// The bytes are joined as unsigned and then cast, so 0xFFFFFFFF reads as -1; callers must leave
// four bytes from the offset, which the exact size check ensures.
std::int32_t read_le32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]))
                 << (8 * i);
    return static_cast<std::int32_t>(value);
}

// Only the low 32 bits are written.
void write_le32(std::string& out, std::int64_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

bool fits_int32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// For a 1920x1040 work area at (0, 0): w = 1382, h = 811, left = 269, top = 114, giving {269, 114,
// 1651, 925}.
platform::Rect default_normal_rect(const platform::Rect& work_area) {
    std::int32_t work_w = work_area.right - work_area.left;
    std::int32_t work_h = work_area.bottom - work_area.top;
    // Single precision and truncation, as the original computed it.
    auto w = static_cast<std::int32_t>(static_cast<float>(work_w) * 0.72f);
    auto h = static_cast<std::int32_t>(static_cast<float>(work_h) * 0.78f);
    std::int32_t left = work_area.left + (work_w - w) / 2;
    std::int32_t top = work_area.top + (work_h - h) / 2;
    return {left, top, left + w, top + h};
}

std::optional<platform::Rect> parse_normal_rect(std::string_view bytes,
                                                const platform::Rect& virtual_screen) {
    // An empty, shortened or longer file is rejected here.
    if (bytes.size() != record_size) return std::nullopt;
    // Widened to 64 bits so that left + width cannot overflow before the range check below.
    std::int64_t left = read_le32(bytes, 0);
    std::int64_t top = read_le32(bytes, 4);
    std::int64_t width = read_le32(bytes, 8);
    std::int64_t height = read_le32(bytes, 12);
    // Also rejects zero and negative sizes.
    if (width < min_width || height < min_height) return std::nullopt;
    // Larger than all monitors together: a window (and back buffer) no screen can show.
    if (width > std::int64_t{virtual_screen.right} - virtual_screen.left ||
        height > std::int64_t{virtual_screen.bottom} - virtual_screen.top)
        return std::nullopt;
    std::int64_t right = left + width;
    std::int64_t bottom = top + height;
    if (!fits_int32(right) || !fits_int32(bottom)) return std::nullopt;
    // Overlap with the bounding box of all monitors, not with each monitor.
    bool overlaps = std::max<std::int64_t>(left, virtual_screen.left) <
                        std::min<std::int64_t>(right, virtual_screen.right) &&
                    std::max<std::int64_t>(top, virtual_screen.top) <
                        std::min<std::int64_t>(bottom, virtual_screen.bottom);
    // The comparison is strict, so a rectangle that only touches the edge of the screen area
    // counts as off-screen.
    if (!overlaps) return std::nullopt;
    return platform::Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                          static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

std::string encode_normal_rect(const platform::Rect& rect) {
    std::string out;
    write_le32(out, rect.left);
    write_le32(out, rect.top);
    // Width and height are computed in 64 bits, so the record is the one parse_normal_rect reads
    // back.
    write_le32(out, std::int64_t{rect.right} - rect.left);
    write_le32(out, std::int64_t{rect.bottom} - rect.top);
    return out;
}

std::string normal_rect_path() {
    std::string dir = platform::config_dir();
    // With no config folder the path is empty, and load and store both give up on an empty path.
    return dir.empty() ? std::string() : dir + "/tavrel/NormalRect";
}

std::optional<platform::Rect> load_normal_rect(const std::string& path,
                                               const platform::Rect& virtual_screen) {
    // One byte more than a record, so that a longer file is seen as the wrong size.
    std::string bytes;
    if (path.empty() || !platform::read_file(path, bytes, record_size + 1)) return std::nullopt;
    return parse_normal_rect(bytes, virtual_screen);
}

bool store_normal_rect(const std::string& path, const platform::Rect& rect) {
    // An empty path returns false without writing anything.
    return !path.empty() && platform::write_file_atomically(path, encode_normal_rect(rect));
}
