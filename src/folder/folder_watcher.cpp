/*
 * Runs a background thread that waits on a platform folder watch, keeps each addition that is a
 * supported image file and every removal, and appends them under the mutex to the watcher's queue.
 * The UI thread is woken by one posted message when the queue goes from empty to filled, and it
 * drains the queue with take_changes. The destructor stops the watch before joining the thread,
 * and start refuses to open a second watch.
 */
#include "folder/folder_watcher.h"

#include <utility>

#include "folder/folder_scanner.h"
#include "folder/supported_formats.h"
#include "platform/system.h"

namespace {

void watch_folder(FolderWatcher* watcher, platform::WindowHandle window, platform::UINT message,
                  std::string folder) {
    std::vector<platform::FolderChange> changes;
    while (platform::wait_for_folder_changes(*watcher->watch, changes)) {
        std::vector<ListChange> listed;
        for (platform::FolderChange& change : changes) {
            // Removals are kept without a check, since the file they name no longer exists to be
            // looked at.
            std::string path = path_in_folder(folder, change.name);
            // Only pictures join the list, as a scan would list them; anything listed may go.
            if (change.added && (!is_supported_image(change.name) ||
                                 platform::path_kind(path) != platform::PathKind::file))
                continue;
            listed.push_back({change.added, std::move(path)});
        }
        if (listed.empty()) continue;
        bool was_empty = false;
        {
            std::lock_guard lock(watcher->mutex);
            // Sampled under the same lock as the push, so when two batches arrive before the UI
            // thread takes the first, only the first batch posts a message.
            was_empty = watcher->changes.empty();
            for (ListChange& change : listed) watcher->changes.push_back(std::move(change));
        }
        // One message for a queue the UI thread has not taken yet.
        if (was_empty) platform::post_message(window, message, 0, 0);
    }
}

}  // namespace

FolderWatcher::~FolderWatcher() {
    if (watch) platform::stop_folder_watch(*watch);
    if (thread.joinable()) thread.join();
}

bool FolderWatcher::start(platform::WindowHandle window, platform::UINT message,
                          const std::string& folder) {
    // A watcher that already holds a watch starts nothing, and neither does an empty folder name.
    if (watch || folder.empty()) return false;
    watch = platform::open_folder_watch(folder);
    if (!watch) return false;
    thread = std::thread(watch_folder, this, window, message, folder);
    return true;
}

std::vector<ListChange> FolderWatcher::take_changes() {
    std::lock_guard lock(mutex);
    return std::exchange(changes, {});
}
