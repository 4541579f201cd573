#pragma once
// Ready-to-draw images keyed by exact path, least recently used first out, under a byte budget.
// A pinned entry is never evicted. The cache never evicts on its own: callers insert, then call
// evict and log what it freed. User-interface thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "decode/decoded.h"

struct CacheEntry {
    std::shared_ptr<DecodedImage> image;
    std::uint64_t bytes = 0;  // the image's bytes when inserted
    bool pinned = false;
};

struct BitmapCache {
    std::list<std::string> lru;  // one copy of every key, most recently used first
    std::map<std::string, CacheEntry> entries;
    std::uint64_t budget = 0;
    std::uint64_t bytes = 0;      // sum of the entries' bytes; may exceed budget
    std::uint64_t evictions = 0;  // since construction

    explicit BitmapCache(std::uint64_t budget);

    // The image, made most recently used; null on a miss.
    std::shared_ptr<DecodedImage> lookup(const std::string& path);
    // Membership without touching the recency order.
    bool contains(const std::string& path) const;
    // Takes the image over, replacing an entry with the same path; null is ignored. No eviction.
    void insert(std::shared_ptr<DecodedImage> image, bool pinned);
    // Evicts unpinned entries, oldest first, while bytes > budget; returns the bytes freed.
    std::uint64_t evict();
    void unpin_all();
};

// The log line for an evict call that freed `freed` bytes, with the cache's state after it.
std::string eviction_log_line(const BitmapCache& cache, std::uint64_t freed);
