#pragma once
// The folder listing: one background scan of the start file's folder, filtered to the
// supported images and sorted in natural order, handed to the UI thread by a posted message.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace Navigation {

// Built by the scan thread, never changed once published; shared with App::file_list.
struct Result {
    std::vector<std::string> files;  // folder + "/" + name, natural order
    std::int32_t index = -1;         // position of the start file; -1 when not listed
    std::int64_t scan_us = 0;        // listing, filtering, sorting and the start-file search
};

}  // namespace Navigation

struct FolderScanner {
    std::thread thread;
    // Set by start, cleared by the scan thread after `result` is stored and before it posts.
    std::atomic<bool> running{false};
    // The last finished scan; read on the UI thread only after the posted message arrives.
    std::shared_ptr<Navigation::Result> result;

    FolderScanner() = default;
    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;
    // Waits for a running scan to end; the scan is never interrupted.
    ~FolderScanner();

    // Scans the folder of `path` unless a scan is running; a path without a folder part
    // makes no scan and posts nothing. Posts (message, 0, 0) to `window` when done.
    void start(platform::WindowHandle window, platform::UINT message, const std::string& path);
};

// What the scan thread receives.
struct ScanJob {
    FolderScanner* scanner = nullptr;
    platform::WindowHandle window = nullptr;
    platform::UINT message = 0;
    std::string folder;
    std::string start_path;
};

// The body of the scan thread: builds the list, publishes it, posts the message.
void scan_folder(ScanJob job);

// Lists, filters and sorts `folder` and finds `start_path` in it; the start file is listed even
// when it is not a supported image. An unreadable folder gives an empty list with index -1.
Navigation::Result build_file_list(const std::string& folder, const std::string& start_path);

// The exact match of `start_path` first (two names may differ only in case), else the first
// case-insensitive one; -1 when none.
std::int32_t find_start_index(const std::vector<std::string>& files, const std::string& start_path);

// The folder part of a path: before its last separator; "/" for a file in the root; empty when
// the path has no separator. On Linux only '/' separates: a backslash is an ordinary character
// of a file name there.
std::string folder_of(const std::string& path);

// A name of `folder` as the list holds it.
std::string path_in_folder(const std::string& folder, const std::string& name);
