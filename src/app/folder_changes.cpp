// The folder list kept true while the folder changes: the watcher's changes become an edited
// copy of the list, and the positions held follow their files.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "folder/file_list_edit.h"
#include "folder/folder_scanner.h"
#include "folder/folder_watcher.h"
#include "pipeline/bitmap_cache.h"
#include "platform/collation.h"
#include "platform/system.h"

void App::on_folder_changed() {
    // Changes that come before the list wait for it: on_scan_done takes them.
    if (!file_list_ready || !file_list || !folder_watcher) return;
    const std::int32_t shown_index = current_index;
    if (!edit_file_list(folder_watcher->take_changes())) return;
    log(fmt::format("folder: count={} index={}", file_list->files.size(), current_index));
    // The file on screen is gone: unless a step already leads elsewhere, its neighbour takes
    // its place, as after Delete.
    if (shown_index >= 0 && current_index < 0 && pending_index < 0) {
        show_in_place_of(shown_index);
        return;
    }
    paint();
    request_preload();
    request_thumbnail();
}

bool App::edit_file_list(const std::vector<ListChange>& changes) {
    if (changes.empty()) return false;
    auto list = std::make_shared<Navigation::Result>(*file_list);
    platform::NameCollatorPtr collator;
    bool changed = false;
    for (const ListChange& change : changes) {
        if (change.added) {
            if (!collator) collator = platform::open_name_collator(platform::collation_locale());
            if (!insert_listed_path(*list, change.path, collator.get())) continue;
            log(fmt::format("folder: added {}", change.path));
        } else {
            if (!remove_listed_path(*list, change.path)) continue;
            // A version of the file that comes back is a new file.
            image_cache->remove(change.path);
            thumb_cache->remove(change.path);
            log(fmt::format("folder: removed {}", change.path));
        }
        changed = true;
    }
    if (changed) replace_file_list(std::move(list));
    return changed;
}

void App::replace_file_list(std::shared_ptr<Navigation::Result> list) {
    auto moved = [&](std::int32_t index) -> std::int32_t {
        if (index < 0 || static_cast<std::size_t>(index) >= file_list->files.size()) return -1;
        return listed_index(*list, file_list->files[static_cast<std::size_t>(index)]);
    };
    current_index = moved(current_index);
    pending_index = moved(pending_index);
    for (auto& [id, index] : requested_indices) index = moved(index);
    file_list = std::move(list);
}

void App::show_in_place_of(std::int32_t index) {
    const auto count = static_cast<std::int32_t>(file_list->files.size());
    if (count == 0) {
        // Nothing left to show.
        has_image = false;
        has_error = false;
        current_image.reset();
        detail_image.reset();
        current_path.clear();
        stop_animation();
        paint();
        return;
    }
    const bool past_end = index >= count;
    const std::int32_t target = past_end ? count - 1 : std::max(index, 0);
    nav_direction = past_end ? -1 : 1;
    go_to(file_list->files[static_cast<std::size_t>(target)], target);
}
