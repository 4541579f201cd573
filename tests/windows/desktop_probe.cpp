// What a Windows program sees of the viewer, for the end-to-end tests that drive tavrel.exe
// under Wine from Linux:
//   desktop_probe window OUT     the work area, the window rectangle, whether it has a caption
//                                and its class's style
//   desktop_probe clipboard DIR  DIR\dib.bin (CF_DIB as placed) and DIR\hdrop.txt (the CF_HDROP
//                                paths in UTF-8, one a line)
// Exit code 0, or 1 when what it reads is not there.

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

bool write_file(const std::wstring& path, const void* bytes, std::size_t size) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

std::string utf8(const std::wstring& wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string rect_text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

int probe_window(const std::wstring& out) {
    HWND window = FindWindowW(L"TavrelWindow", nullptr);
    if (!window) return 1;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT rect{};
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !GetWindowRect(window, &rect))
        return 1;
    const bool caption = (GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    const DWORD class_style = GetClassLongW(window, GCL_STYLE);
    const std::string text = "work=" + rect_text(monitor.rcWork) + "\nwindow=" + rect_text(rect) +
                             "\ncaption=" + (caption ? "1" : "0") +
                             "\nclass_style=" + std::to_string(class_style) + "\n";
    return write_file(out, text.data(), text.size()) ? 0 : 1;
}

int probe_clipboard(const std::wstring& folder) {
    if (!OpenClipboard(nullptr)) return 1;
    bool ok = true;
    if (HANDLE dib = GetClipboardData(CF_DIB)) {
        const void* bytes = GlobalLock(dib);
        ok = bytes && write_file(folder + L"\\dib.bin", bytes, GlobalSize(dib)) && ok;
        GlobalUnlock(dib);
    }
    std::string paths;
    if (auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
            DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
            paths += utf8(path) + "\n";
        }
    }
    CloseClipboard();
    return write_file(folder + L"\\hdrop.txt", paths.data(), paths.size()) && ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const std::wstring command = argv[1];
    if (command == L"window") return probe_window(argv[2]);
    if (command == L"clipboard") return probe_clipboard(argv[2]);
    return 2;
}
