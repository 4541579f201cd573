/*
 * Table-driven and scenario tests of the size-budgeted, recency-ordered BitmapCache: each case
 * builds a fresh cache, runs a script of insert, lookup, contains, evict, unpin_all and clear
 * steps, and checks each step's answer as it goes. After each script the tests read the cache's
 * public state directly: `lru` (keys, most recent first), `entries`, `bytes` and `evictions`.
 * Further tests cover file identity on lookup, neighbour-aware eviction and room_for, and the
 * eviction log line.
 */
#include "pipeline/bitmap_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step on the cache and what it must answer. For Insert the answer is `bytes` afterwards;
// for Lookup and Contains 1 = found; for Evict the bytes freed.
enum class Op { Insert, InsertNull, Lookup, Contains, Evict, UnpinAll, Clear };

// `answer` is read differently per op: running byte total for Insert, InsertNull and Clear; 1 or 0
// for found or missing with Lookup and Contains; bytes freed for Evict; ignored for UnpinAll.
// `pinned` matters only for Insert.
struct Step {
    Op op;
    std::string path;
    std::uint64_t size = 0;
    bool pinned = false;
    std::uint64_t answer = 0;
};

// The last three fields describe the state after all steps. `lru_after` also fixes how many
// entries must exist, since the loop checks that `entries` has as many members as `lru`.
struct Case {
    const char* name;
    std::uint64_t budget;
    std::vector<Step> steps;
    std::vector<std::string> lru_after;  // most recent first
    std::uint64_t bytes_after;
    std::uint64_t evictions_after;
};

// Only `path` and `bytes` are filled, so the identity stays default; the `{}` identity passed to
// lookup and contains in the table matches it.
std::shared_ptr<DecodedImage> image(const std::string& path, std::uint64_t bytes) {
    auto made = std::make_shared<DecodedImage>();
    made->path = path;
    made->bytes = bytes;
    return made;
}

TEST(BitmapCache, BehavesAsTheTableSays) {
    // Worked example, the reinsert case: with budget 45, A 30 pinned plus B 20 gives 50.
    // Reinserting A at 50 drops the old 30, giving 20 + 50 = 70, and clears the pin. Evict then
    // takes the oldest, B (leaving 50 > 45), then A, freeing 70 in two evictions.
    const std::vector<Case> cases = {
        {"pinned back entry is skipped, the newer unpinned one goes",
         100,
         {{Op::Insert, "A", 60, true, 60},
          {Op::Insert, "B", 60, false, 120},
          {Op::Evict, "", 0, false, 60}},
         {"A"},
         60,
         1},
        {"lookup makes an entry the newest; a miss changes nothing",
         20,
         {{Op::Insert, "A", 10, false, 10},
          {Op::Insert, "B", 10, false, 20},
          {Op::Insert, "C", 10, false, 30},
          {Op::Lookup, "A", 0, false, 1},
          {Op::Lookup, "X", 0, false, 0},
          {Op::Evict, "", 0, false, 10}},
         {"A", "C"},
         20,
         1},
        {"contains does not touch the order",
         20,
         {{Op::Insert, "A", 10, false, 10},
          {Op::Insert, "B", 10, false, 20},
          {Op::Insert, "C", 10, false, 30},
          {Op::Contains, "A", 0, false, 1},
          {Op::Contains, "X", 0, false, 0},
          {Op::Evict, "", 0, false, 10}},
         {"C", "B"},
         20,
         1},
        {"reinsert replaces the entry, moves it to the front, takes the new size and pin",
         45,
         {{Op::Insert, "A", 30, true, 30},
          {Op::Insert, "B", 20, false, 50},
          {Op::Insert, "A", 50, false, 70},
          {Op::Evict, "", 0, false, 70}},
         {},
         0,
         2},
        {"a pinned image larger than the budget stays, everything else goes",
         100,
         {{Op::Insert, "A", 40, false, 40},
          {Op::Insert, "B", 40, false, 80},
          {Op::Insert, "C", 500, true, 580},
          {Op::Evict, "", 0, false, 80},
          {Op::Evict, "", 0, false, 0}},
         {"C"},
         500,
         2},
        {"bytes equal to the budget evict nothing",
         100,
         {{Op::Insert, "A", 60, false, 60},
          {Op::Insert, "B", 40, false, 100},
          {Op::Evict, "", 0, false, 0}},
         {"B", "A"},
         100,
         0},
        {"size plays no part: one large old entry goes before small new ones",
         100,
         {{Op::Insert, "big", 90, false, 90},
          {Op::Insert, "s1", 10, false, 100},
          {Op::Insert, "s2", 10, false, 110},
          {Op::Evict, "", 0, false, 90}},
         {"s2", "s1"},
         20,
         1},
        {"paths differing in case are two entries",
         100,
         {{Op::Insert, "dir/a.jpg", 10, false, 10},
          {Op::Insert, "dir/A.jpg", 10, false, 20},
          {Op::Contains, "dir/a.jpg", 0, false, 1},
          {Op::Contains, "dir/A.JPG", 0, false, 0}},
         {"dir/A.jpg", "dir/a.jpg"},
         20,
         0},
        {"null insert is ignored",
         0,
         {{Op::InsertNull, "", 0, false, 0}, {Op::Evict, "", 0, false, 0}},
         {},
         0,
         0},
        {"unpin_all before pinning the new image releases the old one",
         100,
         {{Op::Insert, "A", 60, true, 60},
          {Op::UnpinAll, "", 0, false, 0},
          {Op::Insert, "B", 60, true, 120},
          {Op::Evict, "", 0, false, 60}},
         {"B"},
         60,
         1},
        {"clear drops the recency order too, so a later evict sees only new entries",
         100,
         {{Op::Insert, "A", 60, false, 60},
          {Op::Insert, "B", 60, false, 120},
          {Op::Clear, "", 0, false, 0},
          {Op::Insert, "C", 60, true, 60},
          {Op::Insert, "D", 60, false, 120},
          {Op::Evict, "", 0, false, 60}},
         {"C"},
         60,
         1},
        {"only pinned entries: evict frees nothing and stays over budget",
         10,
         {{Op::Insert, "A", 30, true, 30}, {Op::Evict, "", 0, false, 0}},
         {"A"},
         30,
         0},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache per case keeps a case's order, bytes and eviction count from leaking into
        // the next.
        BitmapCache cache(c.budget);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            switch (s.op) {
                case Op::Insert:
                    cache.insert(image(s.path, s.size), s.pinned);
                    EXPECT_EQ(cache.bytes, s.answer);
                    break;
                case Op::InsertNull:
                    cache.insert(nullptr, false);
                    EXPECT_EQ(cache.bytes, s.answer);
                    break;
                case Op::Lookup: {
                    // A successful lookup moves the key to the front of `lru`; the table's final
                    // order depends on this.
                    auto found = cache.lookup(s.path, {});
                    EXPECT_EQ(found != nullptr, s.answer == 1);
                    if (found) {
                        EXPECT_EQ(found->path, s.path);
                    }
                    break;
                }
                case Op::Contains:
                    EXPECT_EQ(cache.contains(s.path, {}), s.answer == 1);
                    break;
                case Op::Evict:
                    EXPECT_EQ(cache.evict(), s.answer);
                    break;
                case Op::UnpinAll:
                    cache.unpin_all();
                    break;
                case Op::Clear:
                    cache.clear();
                    EXPECT_EQ(cache.bytes, s.answer);
                    break;
            }
        }
        // Order is compared in full, not as a set, so any change in how insert, lookup or evict
        // reorder keys shows up here.
        EXPECT_EQ(std::vector<std::string>(cache.lru.begin(), cache.lru.end()), c.lru_after);
        EXPECT_EQ(cache.entries.size(), c.lru_after.size());
        EXPECT_EQ(cache.bytes, c.bytes_after);
        EXPECT_EQ(cache.evictions, c.evictions_after);
    }
}

// A key left in the order without an entry holds no bytes: evict drops it and goes on.
TEST(BitmapCache, EvictStepsOverAKeyWithoutAnEntry) {
    BitmapCache cache(50);
    cache.insert(image("A", 40), false);
    cache.insert(image("B", 40), false);
    // push_back puts the orphan key at the oldest end, so evict meets it first. It is dropped
    // without counting bytes or an eviction; then A (40) goes, bringing 80 down to 40 ≤ 50, and B
    // is kept.
    cache.lru.push_back("gone");
    EXPECT_EQ(cache.evict(), 40u);
    EXPECT_EQ(std::vector<std::string>(cache.lru.begin(), cache.lru.end()),
              std::vector<std::string>{"B"});
    EXPECT_EQ(cache.evictions, 1u);
}

TEST(BitmapCache, AnotherVersionOfTheFileIsAMiss) {
    BitmapCache cache(100);
    auto cached = image("A", 10);
    // Identity is compared field by field. The loop changes each of the three fields in turn, and
    // also tries a default identity; every one of these must miss without touching the stored
    // entry.
    cached->identity = {10, 1000, 7};
    cache.insert(cached, false);
    for (const platform::FileIdentity& other :
         {platform::FileIdentity{11, 1000, 7}, platform::FileIdentity{10, 1001, 7},
          platform::FileIdentity{10, 1000, 8}, platform::FileIdentity{}}) {
        EXPECT_FALSE(cache.contains("A", other));
        EXPECT_EQ(cache.lookup("A", other), nullptr);
    }
    EXPECT_TRUE(cache.contains("A", {10, 1000, 7}));
    // A hit returns the same shared object that was inserted, not a copy.
    EXPECT_EQ(cache.lookup("A", {10, 1000, 7}), cached);
}

// Neighbours ranked nearest first: other entries go first (oldest first), then the neighbours
// from the farthest, never the nearest `kept`; room counts what those kept and pinned leave.
TEST(BitmapCache, NeighboursGoLastAndFarthestFirst) {
    struct Case {
        const char* name;
        std::uint64_t budget;
        std::size_t kept;
        std::vector<std::string> left;  // most recent first
    };
    // Inserted oldest first: N1 (20), X (20), N3 (20), P (20, pinned), Y (20), N2 (20).
    const std::vector<std::string> ranked = {"N1", "N2", "N3"};
    // Traces with six entries of 20 (120 bytes). Budget 100: X, the oldest entry that is neither
    // pinned nor ranked, goes, leaving 100. Budget 60: X and Y go (80), then N3, the farthest
    // neighbour (60). Budget 20 with kept 2: the same three go; N1 and N2 are kept and P is
    // pinned, so the cache stays at 60, over budget. Budget 0: all but P.
    const Case cases[] = {
        {"others go first, the older one first", 100, 0, {"N2", "Y", "P", "N3", "N1"}},
        {"then the farthest neighbour", 60, 0, {"N2", "P", "N1"}},
        {"never a kept one", 20, 2, {"N2", "P", "N1"}},
        {"the pinned one stays beyond the budget", 0, 0, {"P"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapCache cache(c.budget);
        for (const char* key : {"N1", "X", "N3", "P", "Y", "N2"})
            cache.insert(image(key, 20), std::string(key) == "P");
        cache.evict(ranked, c.kept);
        EXPECT_EQ(std::vector<std::string>(cache.lru.begin(), cache.lru.end()), c.left);
    }

    // Here room is the budget minus the bytes of the pinned entries and the first `kept` ranked
    // neighbours. The cache is full at 100, yet room_for still reports space, because every other
    // entry could be evicted.
    BitmapCache cache(100);
    for (const char* key : {"N1", "X", "N3", "P", "N2"})
        cache.insert(image(key, 20), std::string(key) == "P");
    EXPECT_EQ(cache.room_for(ranked, 0), 80u);  // only the pinned one holds
    EXPECT_EQ(cache.room_for(ranked, 1), 60u);  // and N1; N2's own entry would be replaced
    EXPECT_EQ(cache.room_for(ranked, 2), 40u);
    EXPECT_EQ(cache.room_for(ranked, 3), 20u);  // not a neighbour: every neighbour holds
    BitmapCache tight(30);
    tight.insert(image("P", 40), true);
    // A pinned entry larger than the budget gives zero room, not a wrapped-around unsigned value.
    EXPECT_EQ(tight.room_for(ranked, 0), 0u);
}

TEST(BitmapCache, EvictionLogLineInWholeMebibytes) {
    // Budget 2 MiB against 4 MiB + 1000 held. Evicting the older A (3 MiB) leaves 1 MiB + 1000 ≤ 2
    // MiB, so B stays; the line shows those 1000 extra bytes as a whole 1MB.
    BitmapCache cache(2 << 20);
    cache.insert(image("A", 3 << 20), false);
    cache.insert(image("B", (1 << 20) + 1000), false);
    const std::uint64_t freed = cache.evict();
    EXPECT_EQ(eviction_log_line(cache, freed), "cache: evict 3MB cache=1MB evicts=1");
}

}  // namespace
