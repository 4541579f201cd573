/*
 * Gives each test its own folder under the system temporary directory, with helpers to name, write
 * and read files in it. The constructor tries random names until one can be created and stores the
 * result in path as UTF-8. file and write build on that string. The destructor gives the owner
 * rights back throughout the tree and then deletes everything. Paths move between std::string and
 * std::filesystem::path only through the two converters above, so non-ASCII names keep their bytes
 * on Windows.
 */
#include "support/temp_folder.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/system.h"

namespace {

// UTF-8 both ways: a plain std::string would be read in the ANSI code page on Windows.
std::filesystem::path native(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

TempFolder::TempFolder() {
    // $TMPDIR (or /tmp) on Linux, the user's temporary folder on Windows.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    // Up to 100 random 64-bit names, each written as 16 hex digits. create_directory returns false
    // when the name already exists, so a collision moves on to the next try and never reuses
    // another folder.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / fmt::format("tavrel-test-{:016x}", random());
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            // Limits the folder to its owner. The error-code overload means a failure here does
            // not throw and does not stop the folder being used.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path = utf8(candidate);
            return;
        }
    }
    // Reached only when all 100 attempts failed, for example when the base directory cannot be
    // written.
    throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    const std::filesystem::path root = native(path);
    // Tests make folders unreadable on purpose; give the rights back before removing.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // The skip_permission_denied option and the error-code overloads keep the walk from throwing
    // inside a destructor. Each directory gets owner rights added so that remove_all can list and
    // delete its contents.
    for (auto& entry : std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ignored)) {
        // Symlinked directories are skipped, so rights are never changed on a target outside the
        // folder.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root, ignored);
}

std::string TempFolder::file(std::string_view name) const {
    // Joins with the platform's first listed separator and appends name exactly as given, so name
    // may itself contain further separators.
    return path + platform::path_separators().front() + std::string(name);
}

std::string TempFolder::write(std::string_view name, std::string_view bytes) const {
    std::string target = file(name);
    // trunc replaces an existing file, and binary mode writes the bytes unchanged, with no CRLF
    // translation on Windows. The stream closes when out leaves scope, which happens before the
    // caller can read the file back.
    std::ofstream out(native(target), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(native(path), std::ios::binary);
    // istreambuf_iterator copies every byte up to end of file. When the file cannot be opened, the
    // range is empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
