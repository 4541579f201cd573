#pragma once
// Ready-to-draw images keyed by exact path, least recently used first out, under a byte budget.
// Each entry carries the identity of the file version it was decoded from; asked with another
// identity, the entry counts as absent. A pinned entry is never evicted. The cache never evicts
// on its own: callers insert, then call evict and log what it freed. User-interface thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decode/decoded.h"
#include "platform/system.h"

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

    // The image of that version of the file, made most recently used; null on a miss.
    std::shared_ptr<DecodedImage> lookup(const std::string& path,
                                         const platform::FileIdentity& identity);
    // Membership of that version, without touching the recency order.
    bool contains(const std::string& path, const platform::FileIdentity& identity) const;
    // Takes the image over, replacing an entry with the same path; null is ignored. No eviction.
    void insert(std::shared_ptr<DecodedImage> image, bool pinned);
    // Evicts unpinned entries while bytes > budget and returns the bytes freed. Entries whose
    // path is not in `ranked` go first, oldest first; then those of `ranked` from its end, never
    // its first `kept`.
    std::uint64_t evict(const std::vector<std::string>& ranked = {}, std::size_t kept = 0);
    // Bytes an entry for ranked[rank] may take without evicting a pinned entry or ranked[0] to
    // ranked[rank - 1]; an entry already under ranked[rank] is left out, as insert replaces it.
    std::uint64_t room_for(const std::vector<std::string>& ranked, std::size_t rank) const;
    void unpin_all();
    // Drops the entry of a file that left the folder, pinned or not.
    void remove(const std::string& path);
    // Drops every entry, pinned or not: the pictures' colours are no longer the display's.
    void clear();
};

// The log line for an evict call that freed `freed` bytes, with the cache's state after it.
std::string eviction_log_line(const BitmapCache& cache, std::uint64_t freed);
