#include "pipeline/bitmap_cache.h"

#include <fmt/format.h>

#include <utility>

BitmapCache::BitmapCache(std::uint64_t budget_bytes) : budget(budget_bytes) {}

std::shared_ptr<DecodedImage> BitmapCache::lookup(const std::string& path) {
    auto found = entries.find(path);
    if (found == entries.end()) return nullptr;
    lru.remove(path);
    lru.push_front(path);
    return found->second.image;
}

bool BitmapCache::contains(const std::string& path) const { return entries.contains(path); }

void BitmapCache::insert(std::shared_ptr<DecodedImage> image, bool pinned) {
    if (!image) return;
    std::string key = image->path;
    const std::uint64_t n = image->bytes;
    if (auto old = entries.find(key); old != entries.end()) {
        bytes -= old->second.bytes;
        entries.erase(old);
        lru.remove(key);
    }
    entries.emplace(key, CacheEntry{std::move(image), n, pinned});
    lru.push_front(std::move(key));
    bytes += n;
}

std::uint64_t BitmapCache::evict() {
    std::uint64_t freed = 0;
    // One walk from the oldest end; pinned entries are stepped over and stay.
    for (auto it = lru.end(); bytes > budget && it != lru.begin();) {
        --it;
        auto entry = entries.find(*it);
        if (entry->second.pinned) continue;
        freed += entry->second.bytes;
        bytes -= entry->second.bytes;
        ++evictions;
        entries.erase(entry);
        it = lru.erase(it);
    }
    return freed;
}

void BitmapCache::unpin_all() {
    for (auto& [key, entry] : entries) entry.pinned = false;
}

std::string eviction_log_line(const BitmapCache& cache, std::uint64_t freed) {
    constexpr double MIB = 1048576.0;
    return fmt::format("cache: evict {:.0f}MB cache={:.0f}MB evicts={}",
                       static_cast<double>(freed) / MIB, static_cast<double>(cache.bytes) / MIB,
                       cache.evictions);
}
