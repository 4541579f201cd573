// The Windows clipboard: CF_DIB and CF_HDROP, in global memory that the clipboard then owns.

#include "platform/win32/native_window.h"

#include <shlobj.h>

#include <cstring>

#include "platform/clipboard.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// The block in movable global memory; null when it cannot be made.
HGLOBAL global_copy(const void* bytes, std::size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    return memory;
}

// DROPFILES, then the path in UTF-16 with the list's two terminating zeros.
std::vector<std::uint8_t> hdrop_block(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::vector<std::uint8_t> block(sizeof header + (wide.size() + 2) * sizeof(wchar_t), 0);
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, wide.data(), wide.size() * sizeof(wchar_t));
    return block;
}

bool place(UINT format, const void* bytes, std::size_t size) {
    HGLOBAL memory = global_copy(bytes, size);
    if (!memory) return false;
    if (SetClipboardData(format, memory)) return true;
    GlobalFree(memory);
    return false;
}

}  // namespace

ClipboardResult set_clipboard(WindowHandle window, ClipboardContent content) {
    if (!OpenClipboard(window ? window->hwnd.load() : nullptr)) return ClipboardResult::Unavailable;
    EmptyClipboard();
    bool placed = false;
    if (!content.dib.empty()) placed = place(CF_DIB, content.dib.data(), content.dib.size()) || placed;
    if (!content.path.empty()) {
        const std::vector<std::uint8_t> block = hdrop_block(content.path);
        placed = place(CF_HDROP, block.data(), block.size()) || placed;
    }
    CloseClipboard();
    return placed ? ClipboardResult::Placed : ClipboardResult::Failed;
}

// The system keeps what SetClipboardData was given after the process ends.
ClipboardHandover hand_over_clipboard() { return ClipboardHandover::NotOwner; }

}  // namespace platform
