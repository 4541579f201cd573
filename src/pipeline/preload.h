#pragma once
// Which neighbours of the image on screen to preload, in order of preference.

#include <cstddef>
#include <cstdint>
#include <vector>

// The next entry in the direction of travel, the one after it, then the previous one: a walk
// through a folder mostly goes on the way it goes; only those inside [0, count). A direction of
// 0 (no step yet) counts as forward.
std::vector<std::int32_t> preload_candidates(std::int32_t current_index, std::int32_t nav_direction,
                                             std::size_t count);

// Preloads remembered as failed (decode or bitmap creation); the oldest falls out beyond this.
constexpr std::size_t MAX_FAILED_PRELOADS = 512;
