#pragma once
// Folder watch seam: the names of a folder's entries that appear and disappear, as the system
// reports them. Implemented by platform/posix (inotify) and platform/win32/system
// (ReadDirectoryChangesW).

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FolderWatch;
struct FolderWatchDeleter {
    void operator()(FolderWatch* watch) const;
};
using FolderWatchPtr = std::unique_ptr<FolderWatch, FolderWatchDeleter>;

// A name that appeared (created and written, moved or renamed in) or disappeared (deleted,
// moved or renamed out). Sub-folders are left out.
struct FolderChange {
    bool added = false;
    std::string name;
};

// Watches from this call on; null when the folder cannot be watched.
FolderWatchPtr open_folder_watch(const std::string& folder);

// Blocks until changes arrive, then replaces `changes` with them. False once the watch is
// stopped or the folder itself is gone. One thread waits at a time.
bool wait_for_folder_changes(FolderWatch& watch, std::vector<FolderChange>& changes);

// Wakes the waiting thread for good; any thread may call it.
void stop_folder_watch(FolderWatch& watch);

}  // namespace platform
