#include "pipeline/preload.h"

std::vector<std::int32_t> preload_candidates(std::int32_t current_index, std::int32_t nav_direction,
                                             std::size_t count) {
    std::int64_t d = nav_direction < 0 ? -1 : 1;
    std::vector<std::int32_t> candidates;
    for (std::int64_t index : {current_index + d, current_index + 2 * d, current_index - d})
        if (index >= 0 && index < static_cast<std::int64_t>(count))
            candidates.push_back(static_cast<std::int32_t>(index));
    return candidates;
}
