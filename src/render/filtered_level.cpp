/*
 * Makes and caches an area-averaged copy of a bitmap at one smaller size. The cache matches on the
 * source bitmap, held weakly, and on the exact size. A miss drops the old level, scales into a
 * reused or new buffer, and wraps that buffer as a device bitmap that shares its ownership.
 */
#include "render/filtered_level.h"

#include <new>

#include "decode/fant_scaler.h"

platform::BitmapHandle filtered_level(FilteredLevel& cache, const platform::BitmapHandle& source,
                                      std::uint32_t width, std::uint32_t height) {
    if (cache.level && cache.source.lock() == source &&
        platform::bitmap_width(*cache.level) == width &&
        platform::bitmap_height(*cache.level) == height)
        return cache.level;
    // The old level goes first: two large ones need not live at once.
    cache.level = nullptr;
    cache.source.reset();
    const platform::CanvasPixels from = platform::bitmap_pixels(*source);
    if (from.data == nullptr || from.stride != from.width * 4 || width == 0 || height == 0 ||
        width > from.width || height > from.height)
        return nullptr;
    const std::size_t bytes = std::size_t{width} * height * 4;
    try {
        // A buffer that has another owner besides the cache is replaced, not written over.
        if (!cache.storage || cache.capacity < bytes || cache.storage.use_count() > 1) {
            cache.storage = nullptr;
            // Not zeroed first: the scaler writes every byte.
            cache.storage.reset(new std::uint8_t[bytes]);
            cache.capacity = bytes;
        }
        fant_scale(from.data, {from.width, from.height}, cache.storage.get(), {width, height});
        cache.level = platform::create_device_bitmap(cache.storage.get(), width, height, width * 4,
                                                     cache.storage);
    } catch (const std::bad_alloc&) {
        // When an allocation fails, the whole cache is emptied, buffer included.
        cache = {};
        return nullptr;
    }
    if (cache.level) cache.source = source;
    return cache.level;
}
