#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "platform/system.h"

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Follows a symlink; a dangling one, a folder, a device, a pipe or a socket is not a file
// (opening a pipe to decode it would block the decoder).
bool is_regular_file_at(DIR* dir, const char* name) {
    struct stat info;
    return fstatat(dirfd(dir), name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool list_folder_files(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
        bool is_file = entry->d_type == DT_REG;
        // File systems that leave the type unknown, and symlinks, need a stat.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            is_file = is_regular_file_at(dir.get(), entry->d_name);
        if (is_file) names.emplace_back(entry->d_name);
    }
    return true;
}

}  // namespace platform
