// Windows says nothing to programs when the user gives a display another colour profile: the
// associations live under ICM\ProfileAssociations\Display (per user and per machine), watched
// here on a thread of their own. A change reaches every window of ours as WM_DISPLAYCHANGE, as
// the X11 backend delivers a new _ICC_PROFILE.

#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/native_window.h"

namespace platform {

namespace {

constexpr const wchar_t* ASSOCIATIONS =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ProfileAssociations\\Display";

std::mutex watched_mutex;
std::vector<NativeWindow*> watched;  // never freed, like the windows themselves

struct Watched {
    HKEY key = nullptr;
    HANDLE event = nullptr;
};

bool arm(const Watched& w) {
    return RegNotifyChangeKeyValue(w.key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                   w.event, TRUE) == ERROR_SUCCESS;
}

void post_display_change() {
    std::lock_guard lock(watched_mutex);
    for (NativeWindow* window : watched)
        if (HWND hwnd = window->hwnd.load()) PostMessageW(hwnd, WM_DISPLAYCHANGE, 0, 0);
}

void watch(std::vector<Watched> keys) {
    std::vector<HANDLE> events;
    for (const Watched& w : keys) events.push_back(w.event);
    for (;;) {
        const DWORD which = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                   FALSE, INFINITE);
        if (which >= WAIT_OBJECT_0 + events.size()) return;
        // A notification fires once: armed again before the windows hear of it, so that a
        // change made meanwhile is not missed.
        if (!arm(keys[which - WAIT_OBJECT_0])) return;
        post_display_change();
    }
}

// The user's key is made when missing, so that the first profile a user picks is seen too; the
// machine's only when it is there.
std::vector<Watched> open_keys() {
    std::vector<Watched> keys;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        Watched w;
        const LSTATUS opened =
            root == HKEY_CURRENT_USER
                ? RegCreateKeyExW(root, ASSOCIATIONS, 0, nullptr, 0, KEY_NOTIFY, nullptr, &w.key,
                                  nullptr)
                : RegOpenKeyExW(root, ASSOCIATIONS, 0, KEY_NOTIFY, &w.key);
        if (opened != ERROR_SUCCESS) continue;
        w.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (w.event && arm(w)) {
            keys.push_back(w);
            continue;
        }
        if (w.event) CloseHandle(w.event);
        RegCloseKey(w.key);
    }
    return keys;
}

}  // namespace

void watch_display_profile(NativeWindow* window) {
    static std::once_flag started;
    std::call_once(started, [] {
        std::vector<Watched> keys = open_keys();
        // The thread lives as long as the process, waiting.
        if (!keys.empty()) std::thread(watch, std::move(keys)).detach();
    });
    std::lock_guard lock(watched_mutex);
    watched.push_back(window);
}

}  // namespace platform
