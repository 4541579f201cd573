#pragma once
// Between half and full size, linear sampling takes some source pixels and skips others, which
// turns fine detail into moiré. A settled frame draws such a bitmap from its exact area average
// at the size it is shown instead, made once for that size and kept while it is drawn.

#include <cstdint>
#include <memory>

#include "platform/canvas.h"

struct FilteredLevel {
    std::weak_ptr<platform::DeviceBitmap> source;  // the bitmap `level` was made from
    platform::BitmapHandle level;                  // null when none is held
    // The level's pixels, kept for the next level of the picture: memory in use already costs
    // no page faults, which for a level of tens of megabytes cost more than the averaging.
    std::shared_ptr<std::uint8_t[]> storage;
    std::size_t capacity = 0;
};

// `source` area-averaged to width x height, from `cache` when it holds exactly that; else made
// and kept there. Null when it cannot be made (no memory, rows with gaps).
platform::BitmapHandle filtered_level(FilteredLevel& cache, const platform::BitmapHandle& source,
                                      std::uint32_t width, std::uint32_t height);
