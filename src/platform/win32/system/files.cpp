#include <windows.h>

#include <filesystem>

#include "platform/system.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// Closes a file handle when it goes out of scope.
struct File {
    HANDLE handle;
    explicit File(HANDLE value) : handle(value) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    bool ok() const { return handle != INVALID_HANDLE_VALUE; }
};

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Only a disk file is read or appended to: a pipe or a console would block or misbehave.
bool is_disk_file(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

}  // namespace

PathKind path_kind(const std::string& path) {
    if (path.empty()) return PathKind::missing;
    const DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
    return PathKind::file;
}

void remove_regular_file(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    DeleteFileW(wide.c_str());
}

bool append_to_file(const std::string& path, std::string_view bytes,
                    std::string_view prefix_if_new) {
    File file(CreateFileW(win32::widen(path).c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok() || !is_disk_file(file.handle)) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle, &size)) return false;
    if (size.QuadPart == 0 && !prefix_if_new.empty()) {
        std::string line(prefix_if_new);
        line += bytes;
        return write_all(file.handle, line);
    }
    return write_all(file.handle, bytes);
}

bool read_file(const std::string& path, std::string& contents, std::size_t max_bytes) {
    File file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok() || !is_disk_file(file.handle)) return false;
    contents.clear();
    char buffer[4096];
    while (contents.size() < max_bytes) {
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes - contents.size()));
        DWORD got = 0;
        if (!ReadFile(file.handle, buffer, want, &got, nullptr)) return false;
        if (got == 0) break;
        contents.append(buffer, got);
    }
    return true;
}

bool write_file_atomically(const std::string& path, std::string_view contents) {
    const std::filesystem::path target(win32::widen(path));
    std::error_code error;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    const std::wstring temp = target.wstring() + L".tmp";
    bool ok = false;
    {
        File file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.ok()) return false;
        // Flushed before the rename, so that a crash leaves the old or the new contents.
        ok = write_all(file.handle, contents) && FlushFileBuffers(file.handle);
    }
    if (ok && MoveFileExW(temp.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temp.c_str());
    return false;
}

bool list_folder_files(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    std::wstring pattern = win32::widen(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
            names.push_back(win32::narrow(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

}  // namespace platform

namespace platform {

FileIdentity file_identity(const std::string& path) {
    File file(CreateFileW(win32::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.ok() || !GetFileInformationByHandle(file.handle, &info)) return {};
    // FILETIME counts 100 ns steps from 1601; the identity only needs to change with the file.
    const std::int64_t ticks =
        static_cast<std::int64_t>(std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                  info.ftLastWriteTime.dwLowDateTime);
    return {std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow, ticks * 100,
            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

}  // namespace platform
