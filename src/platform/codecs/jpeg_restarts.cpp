#include "platform/codecs/jpeg_restarts.h"

#include <algorithm>
#include <cstring>

namespace platform::codecs {

namespace {

constexpr std::uint8_t MARKER_SOF0 = 0xC0;  // baseline
constexpr std::uint8_t MARKER_SOF1 = 0xC1;  // extended sequential, Huffman
constexpr std::uint8_t MARKER_DHT = 0xC4;
constexpr std::uint8_t MARKER_DAC = 0xCC;
constexpr std::uint8_t MARKER_RST0 = 0xD0;
constexpr std::uint8_t MARKER_RST7 = 0xD7;
constexpr std::uint8_t MARKER_EOI = 0xD9;
constexpr std::uint8_t MARKER_SOS = 0xDA;
constexpr std::uint8_t MARKER_DRI = 0xDD;
constexpr std::uint8_t MARKER_APP0 = 0xE0;
constexpr std::uint8_t MARKER_APP14 = 0xEE;
constexpr std::uint8_t MARKER_APP15 = 0xEF;
constexpr std::uint8_t MARKER_COM = 0xFE;
constexpr unsigned BLOCK = 8;

bool is_restart(std::uint8_t code) { return code >= MARKER_RST0 && code <= MARKER_RST7; }

bool is_other_frame(std::uint8_t code) {
    return code >= MARKER_SOF0 && code <= 0xCF && code != MARKER_SOF0 && code != MARKER_SOF1 &&
           code != MARKER_DHT && code != MARKER_DAC;
}

// A decoder needs JFIF and Adobe markers for the colour transform; other APPn data and
// comments (EXIF, profiles, previews: often most of a header) are not copied into each band.
bool band_needs(std::uint8_t code) {
    if (code == MARKER_COM) return false;
    if (code < MARKER_APP0 || code > MARKER_APP15) return true;
    return code == MARKER_APP0 || code == MARKER_APP14;
}

// The code byte of the next marker in entropy-coded data at or after `pos`, past stuffed zero
// bytes and fill bytes; data.size() when there is none.
std::size_t next_marker(std::span<const std::uint8_t> data, std::size_t pos) {
    while (pos < data.size()) {
        const void* ff = std::memchr(data.data() + pos, 0xFF, data.size() - pos);
        if (!ff) break;
        pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data.data()) + 1;
        if (pos == data.size()) break;
        if (data[pos] == 0x00) {
            ++pos;
        } else if (data[pos] != 0xFF) {  // a fill byte is found again as the next FF
            return pos;
        }
    }
    return data.size();
}

struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned components = 0;
    unsigned max_h = 1;
    unsigned max_v = 1;
};

bool read_frame(Bytes segment, Frame* frame) {
    if (segment.size() < 6 || segment[0] != 8) return false;
    frame->height = segment[1] << 8 | segment[2];
    frame->width = segment[3] << 8 | segment[4];
    frame->components = segment[5];
    // No DNL (height 0); a grayscale frame sampled other than 1x1 is left to the whole decode.
    if (frame->width == 0 || frame->height == 0 || segment.size() < 6 + 3 * frame->components)
        return false;
    if (frame->components != 1 && frame->components != 3 && frame->components != 4) return false;
    for (unsigned c = 0; c < frame->components; ++c) {
        const unsigned h = segment[7 + 3 * c] >> 4, v = segment[7 + 3 * c] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4) return false;
        if (frame->components == 1 && (h != 1 || v != 1)) return false;
        frame->max_h = std::max(frame->max_h, h);
        frame->max_v = std::max(frame->max_v, v);
    }
    return true;
}

}  // namespace

std::optional<RestartLayout> find_restart_layout(Bytes file) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return std::nullopt;
    RestartLayout layout;
    layout.header = {0xFF, 0xD8};
    Frame frame;
    std::uint32_t restart_interval = 0;
    std::size_t pos = 2;
    for (;;) {
        if (pos + 4 > file.size() || file[pos] != 0xFF) return std::nullopt;
        const std::uint8_t code = file[pos + 1];
        if (code == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (is_other_frame(code) || is_restart(code) || code == MARKER_EOI || code < MARKER_SOF0)
            return std::nullopt;
        const std::size_t length = file[pos + 2] << 8 | file[pos + 3];
        if (length < 2 || pos + 2 + length > file.size()) return std::nullopt;
        const Bytes segment = file.subspan(pos + 4, length - 2);
        if (code == MARKER_SOF0 || code == MARKER_SOF1) {
            if (frame.components != 0 || !read_frame(segment, &frame)) return std::nullopt;
            layout.height_at = layout.header.size() + 5;
        } else if (code == MARKER_DRI) {
            if (segment.size() < 2) return std::nullopt;
            restart_interval = segment[0] << 8 | segment[1];
        }
        if (band_needs(code))
            layout.header.insert(layout.header.end(), file.begin() + pos,
                                 file.begin() + pos + 2 + length);
        pos += 2 + length;
        if (code == MARKER_SOS) {
            // One scan of every component: not a sequential file written a component at a time.
            if (frame.components == 0 || segment.empty() || segment[0] != frame.components)
                return std::nullopt;
            break;
        }
    }
    if (restart_interval == 0) return std::nullopt;

    // One component is coded a block at a time, several an MCU of max_h x max_v blocks.
    const std::uint32_t mcu_width = BLOCK * frame.max_h;
    layout.width = frame.width;
    layout.height = frame.height;
    layout.mcu_height = BLOCK * frame.max_v;
    layout.mcu_rows = (frame.height + layout.mcu_height - 1) / layout.mcu_height;
    const std::uint64_t mcus_per_row = (frame.width + mcu_width - 1) / mcu_width;
    const std::uint64_t intervals =
        (mcus_per_row * layout.mcu_rows + restart_interval - 1) / restart_interval;

    layout.cuts.push_back({0, pos});
    std::uint64_t markers = 0;
    for (std::size_t at = next_marker(file, pos);; at = next_marker(file, at + 1)) {
        if (at == file.size()) return std::nullopt;  // truncated
        if (!is_restart(file[at])) {
            if (file[at] != MARKER_EOI || markers + 1 != intervals) return std::nullopt;
            layout.data_end = at - 1;
            break;
        }
        if (file[at] != MARKER_RST0 + markers % 8 || markers + 1 >= intervals) return std::nullopt;
        ++markers;
        const std::uint64_t first_mcu = markers * restart_interval;
        if (first_mcu % mcus_per_row == 0)
            layout.cuts.push_back({static_cast<std::uint32_t>(first_mcu / mcus_per_row), at + 1});
    }
    if (layout.cuts.size() < 2) return std::nullopt;
    return layout;
}

void renumber_restarts(std::span<std::uint8_t> data) {
    unsigned count = 0;
    for (std::size_t at = next_marker(data, 0); at < data.size(); at = next_marker(data, at + 1))
        if (is_restart(data[at])) data[at] = static_cast<std::uint8_t>(MARKER_RST0 + count++ % 8);
}

}  // namespace platform::codecs
