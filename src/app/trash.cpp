// Delete moves the file on screen to the trash and shows its neighbour; Ctrl+Z brings the files
// back, the last one first.

#include <fmt/format.h>

#include <utility>

#include "app/app.h"
#include "decode/ui_text.h"
#include "folder/file_list_edit.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "platform/collation.h"
#include "platform/system.h"

namespace {

// Long enough to read the way back.
constexpr std::uint32_t TRASH_TOAST_MS = 3000;

}  // namespace

void App::show_toast(std::string text, std::uint32_t duration_ms) {
    toast_text = std::move(text);
    platform::set_timer(hwnd, TIMER_TOAST, duration_ms);
    paint();
}

void App::trash_current() {
    // The neighbour to show comes from the list. A file already trashed stays on screen until
    // its neighbour is decoded: a held Delete must not trash a file nobody has seen.
    if (!file_list_ready || !file_list || current_path.empty()) return;
    const std::string path = current_path;
    if (listed_index(*file_list, path) < 0) return;
    platform::TrashedFile trashed;
    std::string reason;
    if (!platform::move_to_trash(path, trashed, reason)) {
        log(fmt::format("trash: failed {} ({})", path, reason));
        show_toast(pick_ui_text("无法移到回收站，文件未动", "Could not move to trash — the file stays"),
                   TRASH_TOAST_MS);
        return;
    }
    log(fmt::format("trash: {} -> {}", path, trashed.trashed_path));
    trashed_files.push_back(std::move(trashed));
    image_cache->remove(path);
    thumb_cache->remove(path);

    const std::int32_t index = listed_index(*file_list, path);
    auto list = std::make_shared<Navigation::Result>(*file_list);
    remove_listed_path(*list, path);
    replace_file_list(std::move(list));
    show_toast(pick_ui_text("已移到回收站 — Ctrl+Z 撤销", "Moved to trash — Ctrl+Z to undo"),
               TRASH_TOAST_MS);
    // A step already on its way shows its own file.
    if (pending_index < 0) show_in_place_of(index);
}

void App::undo_trash() {
    if (trashed_files.empty() || !file_list_ready || !file_list) return;
    const platform::TrashedFile trashed = std::move(trashed_files.back());
    trashed_files.pop_back();
    std::string reason;
    switch (platform::restore_from_trash(trashed, reason)) {
        case platform::RestoreOutcome::restored:
            break;
        case platform::RestoreOutcome::occupied:
            // Never over another file: this one stays in the trash, where the desktop finds it.
            log(fmt::format("trash: not restored {} (a file of that name is there; kept as {})",
                            trashed.original_path, trashed.trashed_path));
            show_toast(pick_ui_text("未恢复：同名文件已存在", "Not restored — a file of that name is there"),
                       TRASH_TOAST_MS);
            return;
        case platform::RestoreOutcome::failed:
            log(fmt::format("trash: not restored {} ({}; kept as {})", trashed.original_path,
                            reason, trashed.trashed_path));
            show_toast(pick_ui_text("无法恢复", "Could not restore"), TRASH_TOAST_MS);
            return;
    }
    log(fmt::format("trash: restored {}", trashed.original_path));
    platform::kill_timer(hwnd, TIMER_TOAST);
    toast_text.clear();

    auto list = std::make_shared<Navigation::Result>(*file_list);
    platform::NameCollatorPtr collator = platform::open_name_collator(platform::collation_locale());
    insert_listed_path(*list, trashed.original_path, collator.get());
    replace_file_list(std::move(list));
    const std::int32_t index = listed_index(*file_list, trashed.original_path);
    const std::int32_t base = pending_index >= 0 ? pending_index : current_index;
    nav_direction = index < base ? -1 : 1;
    go_to(trashed.original_path, index);
}
