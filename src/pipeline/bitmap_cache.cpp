/*
 * Keeps decoded images in a map from path to entry, with a list of the same keys in recency order
 * and a running byte total. lookup and insert move a key to the front of the list. evict walks
 * from the back, removing the map entry and the list key together so that bytes stays the sum of
 * the remaining entries. room_for tells a caller how much budget is left for one ranked image
 * before it calls insert.
 */
#include "pipeline/bitmap_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

BitmapCache::BitmapCache(std::uint64_t budget_bytes) : budget(budget_bytes) {}

std::shared_ptr<DecodedImage> BitmapCache::lookup(const std::string& path,
                                                  const platform::FileIdentity& identity) {
    auto found = entries.find(path);
    if (found == entries.end() || found->second.image->identity != identity) return nullptr;
    // Only a hit on the matching version reorders the list; list::remove walks the whole list.
    lru.remove(path);
    lru.push_front(path);
    return found->second.image;
}

bool BitmapCache::contains(const std::string& path, const platform::FileIdentity& identity) const {
    auto found = entries.find(path);
    return found != entries.end() && found->second.image->identity == identity;
}

void BitmapCache::insert(std::shared_ptr<DecodedImage> image, bool pinned) {
    if (!image) return;
    std::string key = image->path;
    // The size is read here because image is moved into the entry below.
    const std::uint64_t n = image->bytes;
    if (auto old = entries.find(key); old != entries.end()) {
        // The old entry's bytes come off before the new ones are added, so a replacement is never
        // counted twice.
        bytes -= old->second.bytes;
        entries.erase(old);
        lru.remove(key);
    }
    entries.emplace(key, CacheEntry{std::move(image), n, pinned});
    lru.push_front(std::move(key));
    bytes += n;
}

std::uint64_t BitmapCache::evict(const std::vector<std::string>& ranked, std::size_t kept) {
    std::uint64_t freed = 0;
    const auto drop = [&](std::map<std::string, CacheEntry>::iterator entry) {
        freed += entry->second.bytes;
        bytes -= entry->second.bytes;
        ++evictions;
        entries.erase(entry);
    };
    // One walk from the oldest end over the unranked entries; pinned ones are stepped over.
    for (auto it = lru.end(); bytes > budget && it != lru.begin();) {
        --it;
        auto entry = entries.find(*it);
        if (entry == entries.end()) {  // a key without an entry: drop it, it holds no bytes
            it = lru.erase(it);
            continue;
        }
        if (entry->second.pinned || std::find(ranked.begin(), ranked.end(), *it) != ranked.end())
            continue;
        drop(entry);
        it = lru.erase(it);
    }
    // With five ranked paths and kept 2, ranked[4], ranked[3] and ranked[2] are dropped in that
    // order while the total is still over budget, and ranked[0] and ranked[1] stay.
    for (std::size_t rank = ranked.size(); bytes > budget && rank > kept; --rank) {
        auto entry = entries.find(ranked[rank - 1]);
        if (entry == entries.end() || entry->second.pinned) continue;
        drop(entry);
        lru.remove(ranked[rank - 1]);
    }
    return freed;
}

std::uint64_t BitmapCache::room_for(const std::vector<std::string>& ranked,
                                    std::size_t rank) const {
    const auto nearer_end = ranked.begin() + static_cast<std::ptrdiff_t>(std::min(rank, ranked.size()));
    std::uint64_t held = 0;
    for (const auto& [key, entry] : entries) {
        // With a budget of 100, a pinned entry of 30 and ranked[0] at 20, room_for(ranked, 1) is
        // 50, whatever ranked[1] already holds.
        if (rank < ranked.size() && key == ranked[rank]) continue;
        if (entry.pinned || std::find(ranked.begin(), nearer_end, key) != nearer_end)
            held += entry.bytes;
    }
    // Room is 0, not a wrapped value, when what is held already exceeds the budget.
    return budget > held ? budget - held : 0;
}

void BitmapCache::unpin_all() {
    for (auto& [key, entry] : entries) entry.pinned = false;
}

void BitmapCache::remove(const std::string& path) {
    auto found = entries.find(path);
    if (found == entries.end()) return;
    bytes -= found->second.bytes;
    entries.erase(found);
    lru.remove(path);
}

void BitmapCache::clear() {
    entries.clear();
    lru.clear();
    bytes = 0;
}

std::string eviction_log_line(const BitmapCache& cache, std::uint64_t freed) {
    constexpr double MIB = 1048576.0;
    return fmt::format("cache: evict {:.0f}MB cache={:.0f}MB evicts={}",
                       static_cast<double>(freed) / MIB, static_cast<double>(cache.bytes) / MIB,
                       cache.evictions);
}
