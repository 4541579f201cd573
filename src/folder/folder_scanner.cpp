#include "folder/folder_scanner.h"

#include <algorithm>
#include <utility>

#include "folder/natural_order.h"
#include "folder/supported_formats.h"
#include "platform/collation.h"
#include "platform/system.h"

namespace {

// The listed name the start file has: its own name, else one that differs only in case; empty
// when it is not in the folder.
std::string start_name_in(const std::vector<std::string>& names, const std::string& start_path) {
    const std::size_t separator = start_path.find_last_of(platform::path_separators());
    const std::string name = start_path.substr(separator == std::string::npos ? 0 : separator + 1);
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    auto folded = std::find_if(names.begin(), names.end(), [&](const std::string& listed) {
        return platform::equal_ignoring_case(listed, name);
    });
    return folded != names.end() ? *folded : std::string{};
}

}  // namespace

std::string folder_of(const std::string& path) {
    std::size_t separator = path.find_last_of(platform::path_separators());
    if (separator == std::string::npos) return {};
    if (separator == 0) return path.substr(0, 1);
    return path.substr(0, separator);
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
    // Only the root keeps its one slash; any other folder is joined as given, so a start path
    // with doubled slashes still matches its own entry.
    return folder == "/" ? folder + name : folder + platform::path_separators().front() + name;
}

FolderScanner::~FolderScanner() {
    if (thread.joinable()) thread.join();
}

void FolderScanner::start(platform::WindowHandle window, platform::UINT message,
                          const std::string& path) {
    if (running.load()) return;
    std::string folder = folder_of(path);
    if (folder.empty()) return;
    // A scan that already ended still has its thread object; it must be joined first.
    if (thread.joinable()) thread.join();
    running.store(true);
    thread = std::thread(scan_folder, ScanJob{this, window, message, std::move(folder), path});
}

void scan_folder(ScanJob job) {
    auto result = std::make_shared<Navigation::Result>(build_file_list(job.folder, job.start_path));
    job.scanner->result = std::move(result);
    job.scanner->running.exchange(false);
    platform::post_message(job.window, job.message, 0, 0);
}

Navigation::Result build_file_list(const std::string& folder, const std::string& start_path) {
    std::int64_t t0 = platform::now_us();
    Navigation::Result result;
    std::vector<std::string> names;
    platform::list_folder_files(folder, names);
    // Names hold no separator, so testing the name is testing the path. The start file stays
    // whatever it holds, so the arrows lead from it to its neighbours.
    const std::string start_name = start_name_in(names, start_path);
    std::erase_if(names, [&](const std::string& name) {
        return name != start_name && !is_supported_image(name);
    });
    // Every path shares the folder prefix, so sorting the names sorts the paths.
    sort_natural(names, platform::collation_locale());
    result.files.reserve(names.size());
    for (const std::string& name : names) result.files.push_back(path_in_folder(folder, name));
    result.index = find_start_index(result.files, start_path);
    result.scan_us = platform::now_us() - t0;
    return result;
}

std::int32_t find_start_index(const std::vector<std::string>& files, const std::string& start_path) {
    auto exact = std::find(files.begin(), files.end(), start_path);
    if (exact != files.end()) return static_cast<std::int32_t>(exact - files.begin());
    auto folded = std::find_if(files.begin(), files.end(), [&](const std::string& file) {
        return platform::equal_ignoring_case(file, start_path);
    });
    if (folded != files.end()) return static_cast<std::int32_t>(folded - files.begin());
    return -1;
}
