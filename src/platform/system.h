#pragma once
// System seam: clock, environment, files, folders, threads, language.
// Implemented by platform/posix (Linux) and platform/win32/system (Windows); the headless tests
// use the one of their platform.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program's arguments as UTF-8, the program itself first (Windows: CommandLineToArgvW).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Lets what the command line prints reach the console the program was started from. Windows: a
// GUI program has none of its own, so it attaches to its parent's where its output is not
// redirected already; Linux: nothing to do.
void attach_parent_console();

// Monotonic clock in whole microseconds.
std::int64_t now_us();

// Value of an environment variable; empty when absent.
std::string get_env(const char* name);

// Linux: $TMPDIR, else "/tmp"; Windows: GetTempPathW. Always ends with a separator.
std::string temp_dir();
// Linux: $XDG_CONFIG_HOME, else $HOME/.config; no trailing separator; empty when unknown.
std::string config_dir();
// The debugger channel (OutputDebugStringW); quiet on Linux.
void debug_output(std::string_view text);

// Characters that separate the folders of a path: "/" on Linux; Windows takes "\\" too. The
// first is the one that joins a name to its folder.
std::string_view path_separators();
// The path made absolute as the system itself resolves it: from the current folder, "." and
// ".." undone, but a ".." after a symlinked folder leads to the parent of the link's target.
std::string absolute_path(const std::string& path);

enum class PathKind { missing, file, directory, other };
// Follows symlinks, as GetFileAttributes does.
PathKind path_kind(const std::string& path);

// What tells one version of a file from another: rewriting or replacing the file changes at
// least one of these.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // last write, nanoseconds since the epoch
    std::uint64_t file_id = 0;     // inode (the file index on Windows)
    bool operator==(const FileIdentity&) const = default;
};
// Follows symlinks; all zero when the file cannot be read.
FileIdentity file_identity(const std::string& path);

// Removes the path only when it is a regular file (never a device, a folder or a symlink's target).
void remove_regular_file(const std::string& path);
// Opens for appending, writes, closes. When the file is new or empty, `prefix_if_new` is
// written first. False when the file cannot be opened or written.
bool append_to_file(const std::string& path, std::string_view bytes,
                    std::string_view prefix_if_new = {});
// Reads at most max_bytes; false when the file cannot be read.
bool read_file(const std::string& path, std::string& contents, std::size_t max_bytes);
// Writes a temporary file beside the target and renames it over the target, creating the
// parent folders; a crash leaves either the old or the new contents. Temporary files that a
// killed write left beside the target are removed.
bool write_file_atomically(const std::string& path, std::string_view contents);

// The program's one persistent setting `name`: a file under config_dir()/tavrel/ on Linux, a
// binary value under HKEY_CURRENT_USER\Software\Tavrel on Windows. Empty when there is nowhere
// to keep it.
std::string setting_location(std::string_view name);
// Reads at most max_bytes; false when the setting is absent or unreadable.
bool read_setting(const std::string& location, std::string& bytes, std::size_t max_bytes);
// Replaces the setting whole (a crash leaves the old or the new value).
bool write_setting(const std::string& location, std::string_view bytes);

// Names of the entries of a folder that are files (a symlink to a file counts, one to a
// folder does not); false when the folder cannot be listed.
bool list_folder_files(const std::string& folder, std::vector<std::string>& names);

// Ends the process with `code` at once, whatever other threads are doing: output is flushed,
// but no destructor or exit handler runs. Leak-checking builds check for leaks first.
[[noreturn]] void end_process_now(int code);

enum class ThreadPriority { normal, below_normal, lowest };
void set_current_thread_priority(ThreadPriority priority);

// The user's interface language from LANGUAGE (first entry), LC_ALL, LC_MESSAGES, LANG.
std::string ui_language();
// The locale names are sorted for: the first non-empty of LC_ALL, LC_COLLATE, LANG.
std::string collation_locale();

// One heap for every thread: pixels decoded on a worker and freed later by the cache leave
// holes that the next decode on any thread reuses, instead of resident free space per thread.
void share_one_heap();

// Gets a big, untouched buffer ready to be written whole: large pages where the system gives them
// without privileges, and its memory mapped in one go instead of a fault per page at first touch
// (a fault costs about as much as writing the page several times over).
void ready_for_writing(void* start, std::size_t size);

}  // namespace platform
