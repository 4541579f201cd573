#pragma once
// The start file's folder watched on a thread of its own: pictures that appear and files that
// disappear are queued for the UI thread, which is told by a posted message.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/window.h"

// One change of the folder, with the path as the folder list holds it.
struct ListChange {
    bool added = false;
    std::string path;
};

struct FolderWatcher {
    std::thread thread;
    platform::FolderWatchPtr watch;
    std::mutex mutex;
    std::vector<ListChange> changes;  // guarded by mutex; taken by the UI thread

    FolderWatcher() = default;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;
    // Stops the watch and waits for its thread.
    ~FolderWatcher();

    // Watches `folder` from this call on; posts (message, 0, 0) to `window` when changes wait
    // where none did. False when the folder cannot be watched.
    bool start(platform::WindowHandle window, platform::UINT message, const std::string& folder);

    // The changes in the order they happened; the queue is empty afterwards.
    std::vector<ListChange> take_changes();
};
