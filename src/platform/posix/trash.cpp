// The freedesktop.org trash by hand: files/ and info/ of the home trash, or of the trash at the
// top of the file's own file system, entered by rename only. GIO's g_file_trash does the same but
// does not say where the file went, which undoing needs.

#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "platform/system.h"

namespace platform {

namespace {

// Enough for the same name trashed many times over.
constexpr int MAX_NAME_TRIES = 10000;

std::string error_text(int error) { return std::strerror(error); }

std::optional<struct stat> lstat_of(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

std::optional<dev_t> device_of(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Every missing folder of `path` made with `mode`; true when it is a folder in the end.
bool make_folders(const std::string& path, mode_t mode) {
    for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A trash of our own must be a real folder of ours, not a link someone placed.
bool owned_folder(const std::string& path) {
    std::optional<struct stat> info = lstat_of(path);
    return info && S_ISDIR(info->st_mode) && info->st_uid == getuid();
}

bool ready_trash(const std::string& trash) {
    return make_folders(trash + "/files", 0700) && make_folders(trash + "/info", 0700);
}

std::string home_trash() {
    std::string data = get_env("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/') {
        const std::string home = get_env("HOME");
        if (home.empty()) return {};
        data = home + "/.local/share";
    }
    return data + "/Trash";
}

// The path itself, else its closest folder that exists: where the trash is or would be made.
std::string nearest_existing(std::string path) {
    while (path != "/" && !device_of(path)) path = parent_of(path);
    return path;
}

// The top folder of the file system `folder` lies on.
std::string top_of_file_system(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string parent = parent_of(folder);
        if (device_of(parent) != device) return folder;
        folder = parent;
    }
    return folder;
}

// $top/.Trash/$uid when $top/.Trash is a sticky folder (not a link), else $top/.Trash-$uid;
// empty when neither can be used.
std::string top_trash(const std::string& top) {
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(getuid());
    const std::string shared = base + "/.Trash";
    if (std::optional<struct stat> info = lstat_of(shared);
        info && S_ISDIR(info->st_mode) && (info->st_mode & S_ISVTX)) {
        const std::string own = shared + "/" + uid;
        if (mkdir(own.c_str(), 0700) == 0 || errno == EEXIST)
            if (owned_folder(own) && ready_trash(own)) return own;
    }
    const std::string own = base + "/.Trash-" + uid;
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!owned_folder(own) || !ready_trash(own)) return {};
    return own;
}

// Path= is a URL path: every byte but the unreserved ones and '/' escaped.
std::string escaped(std::string_view path) {
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-_.~/!*'()", c) != nullptr)
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// "photo.jpg", "photo.2.jpg", "photo.3.jpg"...
std::string numbered_name(const std::string& name, int number) {
    if (number == 1) return name;
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return fmt::format("{}.{}", name, number);
    return fmt::format("{}.{}{}", name.substr(0, dot), number, name.substr(dot));
}

// Renames without ever replacing what is at `to`; errno is set on failure.
bool rename_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system without that flag: a second link, then the first one goes.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    if (unlink(from.c_str()) != 0) {
        const int error = errno;
        unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool write_info(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The info file is made first (O_EXCL claims the name), then the file is moved in.
bool move_into(const std::string& trash, const std::string& path, const std::string& recorded_path,
               TrashedFile& trashed, std::string& reason) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string info_text = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                                              escaped(recorded_path), deletion_date());
    for (int number = 1; number <= MAX_NAME_TRIES; ++number) {
        const std::string trashed_name = numbered_name(name, number);
        const std::string info_path = trash + "/info/" + trashed_name + ".trashinfo";
        const int fd = open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            reason = "cannot write in the trash: " + error_text(errno);
            return false;
        }
        const bool written = write_info(fd, info_text);
        const int write_error = errno;
        if (close(fd) != 0 || !written) {
            unlink(info_path.c_str());
            reason = "cannot write in the trash: " + error_text(written ? errno : write_error);
            return false;
        }
        const std::string files_path = trash + "/files/" + trashed_name;
        if (rename_no_replace(path, files_path)) {
            trashed = {path, files_path, info_path};
            return true;
        }
        const int error = errno;
        unlink(info_path.c_str());
        if (error == EEXIST) continue;
        reason = error == EXDEV ? "the trash is on another file system" : error_text(error);
        return false;
    }
    reason = "no free name in the trash";
    return false;
}

}  // namespace

bool move_to_trash(const std::string& path, TrashedFile& trashed, std::string& reason) {
    std::optional<struct stat> file = lstat_of(path);
    if (!file) {
        reason = error_text(errno);
        return false;
    }
    const std::string home = home_trash();
    // A file on the home trash's file system goes there or nowhere.
    if (!home.empty() && device_of(nearest_existing(home)) == file->st_dev) {
        if (!ready_trash(home)) {
            reason = "the home trash cannot be made: " + error_text(errno);
            return false;
        }
        return move_into(home, path, path, trashed, reason);
    }
    const std::string top = top_of_file_system(parent_of(path), file->st_dev);
    const std::string trash = top_trash(top);
    if (trash.empty()) {
        reason = "no trash on the file system of the file";
        return false;
    }
    // A trash at the top of a file system records the path from that top.
    const std::string recorded = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
    return move_into(trash, path, recorded, trashed, reason);
}

RestoreOutcome restore_from_trash(const TrashedFile& trashed, std::string& reason) {
    if (!rename_no_replace(trashed.trashed_path, trashed.original_path)) {
        const int error = errno;
        reason = error_text(error);
        return error == EEXIST ? RestoreOutcome::occupied : RestoreOutcome::failed;
    }
    unlink(trashed.info_path.c_str());
    return RestoreOutcome::restored;
}

}  // namespace platform
