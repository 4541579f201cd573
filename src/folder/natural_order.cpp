#include "folder/natural_order.h"

#include <algorithm>
#include <cstddef>

#include "platform/collation.h"

namespace {

// Where a name's key lies in the shared key buffer, and where the name was.
struct Keyed {
    std::size_t offset;
    std::size_t length;
    std::size_t index;
};

}  // namespace

void sort_natural(std::vector<std::string>& names, const std::string& locale) {
    // Without a collator every key is empty and the bytes alone decide.
    platform::NameCollatorPtr collator = platform::open_name_collator(locale);
    // Every key in one growing buffer rather than an allocation per name; close together too.
    std::string keys;
    std::string key;
    std::vector<Keyed> keyed(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (collator) platform::collation_key(*collator, names[i], key);
        keyed[i] = {keys.size(), key.size(), i};
        keys += key;
    }
    std::string_view all = keys;
    // Stable merge sort: a system comparator need not be a strict weak order for every name
    // (StrCmpLogicalW on numbers that overflow), and std::sort may then run off the range.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        int order = collator ? platform::compare_keys(*collator, all.substr(a.offset, a.length),
                                                      all.substr(b.offset, b.length))
                             : 0;
        return order != 0 ? order < 0 : names[a.index] < names[b.index];
    });
    // Names move to their places along the cycles of the order, without a second list; a
    // placed entry's index becomes its own position.
    for (std::size_t start = 0; start < keyed.size(); ++start) {
        if (keyed[start].index == start) continue;
        std::string held = std::move(names[start]);
        std::size_t at = start;
        while (keyed[at].index != start) {
            std::size_t from = keyed[at].index;
            names[at] = std::move(names[from]);
            keyed[at].index = at;
            at = from;
        }
        names[at] = std::move(held);
        keyed[at].index = at;
    }
}
