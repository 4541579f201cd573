#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/system.h"

namespace platform {

namespace {

// Closes a file descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// mkostemp's six letters and digits after "<name>.".
constexpr std::size_t temp_suffix = 6;
// A writer holds its temporary file for milliseconds; one this old was left by a killed run.
constexpr std::time_t stale_after_s = 60;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool is_temporary_of(std::string_view name, std::string_view target) {
    if (name.size() != target.size() + 1 + temp_suffix || !name.starts_with(target) ||
        name[target.size()] != '.')
        return false;
    return std::all_of(name.end() - temp_suffix, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir.get())) {
        if (!is_temporary_of(entry->d_name, name)) continue;
        struct stat info {};
        if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && now - info.st_mtime >= stale_after_s)
            unlinkat(dirfd(dir.get()), entry->d_name, 0);
    }
}

}  // namespace

PathKind path_kind(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return PathKind::missing;
    if (S_ISREG(info.st_mode)) return PathKind::file;
    if (S_ISDIR(info.st_mode)) return PathKind::directory;
    return PathKind::other;
}

FileIdentity file_identity(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_size),
            std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

void remove_regular_file(const std::string& path) {
    // lstat, so that a symlink is never followed to its target.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
}

bool append_to_file(const std::string& path, std::string_view bytes,
                    std::string_view prefix_if_new) {
    // O_NONBLOCK: a FIFO without a reader must not stall the caller.
    Fd file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
    if (file.fd < 0) return false;
    struct stat info {};
    if (fstat(file.fd, &info) != 0) return false;
    if (S_ISREG(info.st_mode) && info.st_size == 0 && !prefix_if_new.empty()) {
        std::string line(prefix_if_new);
        line += bytes;
        return write_all(file.fd, line);
    }
    return write_all(file.fd, bytes);
}

bool read_file(const std::string& path, std::string& contents, std::size_t max_bytes) {
    Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return false;
    struct stat info {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    contents.clear();
    char buffer[4096];
    while (contents.size() < max_bytes) {
        std::size_t want = std::min(sizeof buffer, max_bytes - contents.size());
        ssize_t got = read(file.fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool write_file_atomically(const std::string& path, std::string_view contents) {
    std::filesystem::path target(path);
    std::error_code error;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    remove_stale_temporaries(target);
    std::string temp = path + ".XXXXXX";
    Fd file(mkostemp(temp.data(), O_CLOEXEC));
    if (file.fd < 0) return false;
    // fsync before rename, so that a crash leaves the old or the new contents, never a torn file.
    bool ok = write_all(file.fd, contents) && fchmod(file.fd, 0644) == 0 && fsync(file.fd) == 0;
    ok = close(file.fd) == 0 && ok;
    file.fd = -1;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

}  // namespace platform
