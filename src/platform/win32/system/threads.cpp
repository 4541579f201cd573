#include <windows.h>

#include "platform/system.h"

namespace platform {

void set_current_thread_priority(ThreadPriority priority) {
    int value = THREAD_PRIORITY_NORMAL;
    if (priority == ThreadPriority::below_normal) value = THREAD_PRIORITY_BELOW_NORMAL;
    if (priority == ThreadPriority::lowest) value = THREAD_PRIORITY_LOWEST;
    SetThreadPriority(GetCurrentThread(), value);
}

// The process heap is already one heap for every thread.
void share_one_heap() {}

// Large pages on Windows need the lock-pages privilege, which a viewer does not ask for.
void ready_for_writing(void*, std::size_t) {}

std::string ui_language() {
    const LANGID language = GetUserDefaultUILanguage();
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (PRIMARYLANGID(language) == LANG_CHINESE) return "zh";
    const int length = LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0);
    std::string out;
    for (int i = 0; i + 1 < length; ++i) out += static_cast<char>(name[i] < 0x80 ? name[i] : '?');
    return out;
}

}  // namespace platform
