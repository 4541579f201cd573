#pragma once
// Clipboard seam: one copy puts a picture and a file reference on the system clipboard.
// Implemented by platform/x11 (the CLIPBOARD selection) and platform/headless (kept in memory).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace platform {

// What one copy offers. `dib` is a CF_DIB block: a 40-byte BITMAPINFOHEADER, then bottom-up rows
// of 32-bit BGRA with straight (not premultiplied) alpha; empty when there is no picture.
// `path` is the file's path, UTF-8.
struct ClipboardContent {
    std::vector<std::uint8_t> dib;
    std::string path;
};

enum class ClipboardResult {
    Unavailable,  // the clipboard could not be opened: nothing changed
    Failed,       // the clipboard was emptied but nothing could be placed
    Placed,
};

// Replaces the clipboard's content; `window` plays the clipboard's owner. The content is kept
// (and served to other programs) until another owner takes the clipboard.
ClipboardResult set_clipboard(WindowHandle window, ClipboardContent content);

enum class ClipboardHandover {
    NotOwner,   // nothing of ours is on the clipboard, or the system keeps it without help
    NoManager,  // nobody can keep it: the copy ends with the process
    Saved,      // the clipboard manager took it
    Refused,    // the clipboard manager answered without taking it
    TimedOut,   // the clipboard manager did not answer in time
};

// At exit: hands the copy this process placed to the clipboard manager so that it outlives the
// process, waiting at most about a second. Then nothing more is served: a paste still waiting
// for an answer is refused rather than left to wait.
ClipboardHandover hand_over_clipboard();

}  // namespace platform
