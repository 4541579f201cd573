/*
 * Keeps a copied Navigation::Result consistent while single files leave or join the folder.
 * listed_index finds exact matches only. remove_listed_path and insert_listed_path both shift
 * list.index so it still points at the same start file. insert_listed_path places a path by binary
 * search, comparing collation keys of the names, with byte order deciding ties or deciding alone
 * when there is no collator.
 */
#include "folder/file_list_edit.h"

#include <algorithm>
#include <string_view>

#include "platform/system.h"

namespace {

// Every listed path shares the folder, so names decide the order.
std::string_view name_of(std::string_view path) {
    const std::size_t separator = path.find_last_of(platform::path_separators());
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::int32_t listed_index(const Navigation::Result& list, const std::string& path) {
    auto found = std::find(list.files.begin(), list.files.end(), path);
    if (found == list.files.end()) return -1;
    return static_cast<std::int32_t>(found - list.files.begin());
}

bool remove_listed_path(Navigation::Result& list, const std::string& path) {
    const std::int32_t index = listed_index(list, path);
    if (index < 0) return false;
    list.files.erase(list.files.begin() + index);
    // Removing the start file itself leaves no start position; a later start moves back by one.
    if (list.index == index)
        list.index = -1;
    else if (list.index > index)
        --list.index;
    return true;
}

bool insert_listed_path(Navigation::Result& list, const std::string& path,
                        platform::NameCollator* collator) {
    if (listed_index(list, path) >= 0) return false;
    const std::string_view name = name_of(path);
    std::string name_key;
    if (collator) platform::collation_key(*collator, name, name_key);
    std::string key;
    // The list is sorted, so the first entry after the new name is found by halving.
    auto place = std::upper_bound(
        list.files.begin(), list.files.end(), name, [&](std::string_view, const std::string& file) {
            const std::string_view other = name_of(file);
            if (collator) platform::collation_key(*collator, other, key);
            const int order = collator ? platform::compare_keys(*collator, name_key, key) : 0;
            return order != 0 ? order < 0 : name < other;
        });
    const auto index = static_cast<std::int32_t>(place - list.files.begin());
    list.files.insert(place, path);
    // A start at position 3 with an insert at 3 moves to 4. -1 stays -1, because an insert index
    // is never negative.
    if (list.index >= index) ++list.index;
    return true;
}
