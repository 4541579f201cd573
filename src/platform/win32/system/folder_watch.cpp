#include "platform/folder_watch.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/wide.h"

namespace platform {

struct FolderWatch {
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE changed = nullptr;  // the overlapped read's event
    HANDLE stop = nullptr;
    OVERLAPPED overlapped{};
    bool reading = false;  // a read is queued: it must end before the buffer goes
    // DWORD-aligned, as ReadDirectoryChangesW writes its records.
    alignas(DWORD) unsigned char buffer[32 * 1024];
};

namespace {

bool start_read(FolderWatch& watch) {
    ResetEvent(watch.changed);
    watch.overlapped = {};
    watch.overlapped.hEvent = watch.changed;
    watch.reading = ReadDirectoryChangesW(watch.folder, watch.buffer, sizeof watch.buffer, FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                          &watch.overlapped, nullptr);
    return watch.reading;
}

void read_records(const unsigned char* bytes, DWORD size, std::vector<FolderChange>& changes) {
    for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= size;) {
        FILE_NOTIFY_INFORMATION record;
        std::memcpy(&record, bytes + at, sizeof record);
        const auto* name = reinterpret_cast<const wchar_t*>(
            bytes + at + offsetof(FILE_NOTIFY_INFORMATION, FileName));
        const std::string utf8 = win32::narrow({name, record.FileNameLength / sizeof(wchar_t)});
        switch (record.Action) {
            case FILE_ACTION_ADDED:
            case FILE_ACTION_RENAMED_NEW_NAME:
                changes.push_back({true, utf8});
                break;
            case FILE_ACTION_REMOVED:
            case FILE_ACTION_RENAMED_OLD_NAME:
                changes.push_back({false, utf8});
                break;
            default:
                break;
        }
        if (record.NextEntryOffset == 0) break;
        at += record.NextEntryOffset;
    }
}

}  // namespace

void FolderWatchDeleter::operator()(FolderWatch* watch) const {
    if (watch->reading) {
        CancelIoEx(watch->folder, &watch->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(watch->folder, &watch->overlapped, &ignored, TRUE);
    }
    if (watch->folder != INVALID_HANDLE_VALUE) CloseHandle(watch->folder);
    if (watch->changed) CloseHandle(watch->changed);
    if (watch->stop) CloseHandle(watch->stop);
    delete watch;
}

FolderWatchPtr open_folder_watch(const std::string& folder) {
    FolderWatchPtr watch(new FolderWatch);
    watch->folder = CreateFileW(win32::widen(folder).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                nullptr);
    watch->changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watch->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch->folder == INVALID_HANDLE_VALUE || !watch->changed || !watch->stop) return nullptr;
    // The first read is queued now: changes from this call on are kept.
    if (!start_read(*watch)) return nullptr;
    return watch;
}

bool wait_for_folder_changes(FolderWatch& watch, std::vector<FolderChange>& changes) {
    changes.clear();
    while (changes.empty()) {
        const HANDLE handles[2] = {watch.changed, watch.stop};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
        DWORD size = 0;
        watch.reading = false;
        if (!GetOverlappedResult(watch.folder, &watch.overlapped, &size, FALSE)) return false;
        // Size 0: more changed than the buffer held. They are lost; later ones still come.
        read_records(watch.buffer, size, changes);
        if (!start_read(watch)) return !changes.empty();
    }
    return true;
}

void stop_folder_watch(FolderWatch& watch) { SetEvent(watch.stop); }

}  // namespace platform
