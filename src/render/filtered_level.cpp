#include "render/filtered_level.h"

#include <new>
#include <vector>

#include "decode/fant_scaler.h"

platform::BitmapHandle filtered_level(FilteredLevel& cache, const platform::BitmapHandle& source,
                                      std::uint32_t width, std::uint32_t height) {
    if (cache.level && cache.source.lock() == source &&
        platform::bitmap_width(*cache.level) == width &&
        platform::bitmap_height(*cache.level) == height)
        return cache.level;
    // The old level goes first: two large ones need not live at once.
    cache = {};
    const platform::CanvasPixels from = platform::bitmap_pixels(*source);
    if (from.data == nullptr || from.stride != from.width * 4 || width == 0 || height == 0 ||
        width > from.width || height > from.height)
        return nullptr;
    try {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{width} * height * 4);
        fant_scale(from.data, {from.width, from.height}, pixels->data(), {width, height});
        const std::uint8_t* rows = pixels->data();
        cache.level =
            platform::create_device_bitmap(rows, width, height, width * 4, std::move(pixels));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (cache.level) cache.source = source;
    return cache.level;
}
