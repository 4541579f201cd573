#include "platform/codecs/isobmff_boxes.h"

#include <algorithm>

namespace platform::codecs {

std::uint64_t BoxReader::number(std::size_t size) {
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

std::uint32_t BoxReader::version(std::uint32_t* flags) {
    const auto word = static_cast<std::uint32_t>(number(4));
    if (flags) *flags = word & 0xFFFFFF;
    return word >> 24;
}

namespace {

// The box at `start`, or false when its header or body runs past the end.
bool box_at(Bytes bytes, std::size_t start, Box* box, std::size_t* end) {
    BoxReader in{bytes, start};
    std::uint64_t size = in.number(4);
    box->type = static_cast<std::uint32_t>(in.number(4));
    if (size == 1) size = in.number(8);
    if (size == 0) size = bytes.size() - start;
    const std::size_t header = in.at - start;
    if (!in.ok || size < header || size > bytes.size() - start) return false;
    box->body = bytes.subspan(in.at, static_cast<std::size_t>(size) - header);
    *end = start + static_cast<std::size_t>(size);
    return true;
}

}  // namespace

bool boxes_of(Bytes bytes, std::vector<Box>* boxes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        Box box;
        if (!box_at(bytes, at, &box, &at)) return false;
        boxes->push_back(box);
    }
    return true;
}

const Box* find(const std::vector<Box>& boxes, std::uint32_t type) {
    const auto it = std::find_if(boxes.begin(), boxes.end(),
                                 [type](const Box& box) { return box.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

const Box* find_top_box(Bytes file, std::uint32_t type, Box* box) {
    std::size_t at = 0;
    while (at < file.size()) {
        if (!box_at(file, at, box, &at)) return nullptr;
        if (box->type == type) return box;
    }
    return nullptr;
}

}  // namespace platform::codecs
