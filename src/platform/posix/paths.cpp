#include <algorithm>
#include <filesystem>

#include "platform/system.h"

namespace platform {

std::string_view path_separators() { return "/"; }

std::string absolute_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const bool climbs = std::any_of(absolute.begin(), absolute.end(),
                                    [](const std::filesystem::path& part) { return part == ".."; });
    if (!climbs) return absolute.lexically_normal().string();
    // The kernel takes ".." from where a symlinked folder leads, not from the link's own folder:
    // resolve the folder part as it does and keep the file's own name (it may be a link itself).
    const std::filesystem::path folder = std::filesystem::canonical(absolute.parent_path(), error);
    if (error) return absolute.string();
    return (folder / absolute.filename()).string();
}

}  // namespace platform
