// Per-monitor DPI awareness and the apartment-threaded COM of the user-interface thread.

#include "platform/win32/native_window.h"

#include <objbase.h>

namespace platform {

namespace {

// Per-monitor v2 where the system has it, else v1 (Wine refuses v2).
void set_dpi_awareness() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    const auto set_context = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (set_context && (set_context(reinterpret_cast<HANDLE>(-4)) ||  // PER_MONITOR_AWARE_V2
                        set_context(reinterpret_cast<HANDLE>(-3))))   // PER_MONITOR_AWARE
        return;
    SetProcessDPIAware();
}

}  // namespace

bool init_ui_thread() {
    set_dpi_awareness();
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return SUCCEEDED(hr);
}

void end_ui_thread() { CoUninitialize(); }

const char* window_system() { return "win32"; }

}  // namespace platform
