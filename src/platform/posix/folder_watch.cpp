#include "platform/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

struct FolderWatch {
    int inotify_fd = -1;
    int wake_fd = -1;
};

namespace {

// A name is reported once it is complete: written and closed, or moved in whole. A file still
// being copied in is not a picture yet.
constexpr std::uint32_t WATCHED = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

void close_fd(int fd) {
    if (fd >= 0) close(fd);
}

// False when the folder itself is gone or moved away.
bool read_events(const char* bytes, std::size_t size, std::vector<FolderChange>& changes) {
    bool alive = true;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
        inotify_event event;
        std::memcpy(&event, bytes + at, sizeof event);
        const char* name = bytes + at + sizeof(inotify_event);
        at += sizeof(inotify_event) + event.len;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) alive = false;
        if (event.len == 0 || (event.mask & IN_ISDIR)) continue;
        const bool added = event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO);
        const bool removed = event.mask & (IN_DELETE | IN_MOVED_FROM);
        if (added || removed) changes.push_back({added, std::string(name, strnlen(name, event.len))});
    }
    return alive;
}

}  // namespace

void FolderWatchDeleter::operator()(FolderWatch* watch) const {
    close_fd(watch->inotify_fd);
    close_fd(watch->wake_fd);
    delete watch;
}

FolderWatchPtr open_folder_watch(const std::string& folder) {
    FolderWatchPtr watch(new FolderWatch);
    watch->inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->inotify_fd < 0 || watch->wake_fd < 0) return nullptr;
    if (inotify_add_watch(watch->inotify_fd, folder.c_str(), WATCHED) < 0) return nullptr;
    return watch;
}

bool wait_for_folder_changes(FolderWatch& watch, std::vector<FolderChange>& changes) {
    changes.clear();
    // Aligned as the kernel writes events: one whole event at least, a batch at once.
    alignas(inotify_event) char buffer[16 * 1024];
    while (changes.empty()) {
        pollfd fds[2] = {{watch.inotify_fd, POLLIN, 0}, {watch.wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        const ssize_t got = read(watch.inotify_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        // The last changes of a folder that is gone still count; the next wait ends at the stop.
        if (!read_events(buffer, static_cast<std::size_t>(got), changes)) return !changes.empty();
    }
    return true;
}

void stop_folder_watch(FolderWatch& watch) {
    const std::uint64_t one = 1;
    // The counter only grows; a write can fail only once it is near overflow, still readable.
    [[maybe_unused]] const ssize_t written = write(watch.wake_fd, &one, sizeof one);
}

}  // namespace platform
