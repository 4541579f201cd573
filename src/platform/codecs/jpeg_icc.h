#pragma once
// The ICC profile of a JPEG: too large for one 64 KiB segment, it is split over several APP2
// "ICC_PROFILE" segments, each numbered 1..count. Portable: the Windows imaging reads it too.

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <vector>

namespace platform::codecs {

// `segment` is an APP2 segment's payload, after its length.
inline bool is_icc_segment(std::span<const std::uint8_t> segment) {
    return segment.size() > 14 && std::memcmp(segment.data(), "ICC_PROFILE\0", 12) == 0;
}

// Parts are joined by number; a missing part leaves a cut profile, which the colour code refuses.
struct IccParts {
    std::map<std::uint8_t, std::span<const std::uint8_t>> parts;

    void add(std::span<const std::uint8_t> segment) { parts.emplace(segment[12], segment.subspan(14)); }
    std::vector<std::uint8_t> joined() const {
        std::vector<std::uint8_t> icc;
        for (const auto& [number, bytes] : parts) icc.insert(icc.end(), bytes.begin(), bytes.end());
        return icc;
    }
};

}  // namespace platform::codecs
