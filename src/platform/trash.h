#pragma once
// Trash seam: moving a file to the desktop's trash and back. Implemented by platform/posix (the
// freedesktop.org trash, by hand) and platform/win32/system (the Recycle Bin).
// A file is only ever moved: never copied across file systems, never deleted.

#include <string>

namespace platform {

// What putting a file back needs.
struct TrashedFile {
    std::string original_path;
    std::string trashed_path;  // where the file lies now
    std::string info_path;     // its record in the trash (Linux: the .trashinfo file)
};

// Moves the file at `path` to the trash; false with the reason, and the file left in place,
// when it cannot.
bool move_to_trash(const std::string& path, TrashedFile& trashed, std::string& reason);

enum class RestoreOutcome { restored, occupied, failed };

// Moves the file back to its original path and drops its record. A file now at that path is
// never replaced (occupied); the trashed file then stays in the trash, as after a failure.
RestoreOutcome restore_from_trash(const TrashedFile& trashed, std::string& reason);

}  // namespace platform
