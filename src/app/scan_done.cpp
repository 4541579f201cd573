/*
 * Takes the finished folder listing into the App and logs the supported formats and scan figures.
 * It then applies the changes the folder watcher collected during the scan. After that it either
 * carries out a step the user asked for while the list was missing, or starts preloading. When the
 * strip is showing, it repaints and asks for thumbnails.
 */
#include <fmt/format.h>

#include "app/app.h"
#include "folder/folder_scanner.h"
#include "folder/folder_watcher.h"
#include "folder/supported_formats.h"

void App::on_scan_done() {
    file_list = folder_scanner->result;
    file_list_ready = true;
    // An index already chosen before the scan finished wins over the scanner's.
    if (current_index < 0) current_index = file_list->index;

    std::string formats = "formats: ";
    for (const std::string& extension : supported_extensions()) formats += extension + " ";
    log(formats);
    log(fmt::format("scan: count={} index={} ms={:.1f}", file_list->files.size(), file_list->index,
                    static_cast<double>(file_list->scan_us) / 1000.0));

    // What changed while the folder was listed; a change the listing saw already is no edit.
    if (folder_watcher) edit_file_list(folder_watcher->take_changes());

    if (pending_step != 0) {
        std::int32_t steps = pending_step;
        pending_step = 0;
        // Counts from a load still in flight. For example, pending index 5 and pending step 2 open
        // index 7; a target outside the list is dropped without a preload.
        std::int64_t base = pending_index >= 0 ? pending_index : current_index;
        std::int64_t target = base + steps;
        if (target >= 0 && target < static_cast<std::int64_t>(file_list->files.size())) {
            nav_direction = steps > 0 ? 1 : -1;
            auto index = static_cast<std::int32_t>(target);
            go_to(file_list->files[static_cast<std::size_t>(index)], index);
        }
    } else {
        // Preloading waits while a step is pending, since go_to sets up the new picture.
        request_preload();
    }

    if (filmstrip.visible) {
        paint();
        request_thumbnail();
    }
}
