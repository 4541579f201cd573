// A pointer device for the tests under a compositor without input devices: it only exists, so
// that the seat offers a pointer, which `swaymsg seat - cursor ...` then moves, clicks and turns.
// It speaks wlroots' virtual pointer protocol, of which it needs one request.

#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace {

const wl_interface virtual_pointer_interface = {
    "zwlr_virtual_pointer_v1", 1, 0, nullptr, 0, nullptr};
const wl_interface* create_types[] = {&wl_seat_interface, &virtual_pointer_interface};
const wl_message manager_requests[] = {{"create_virtual_pointer", "?on", create_types}};
const wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, manager_requests, 0, nullptr};

wl_proxy* g_manager = nullptr;

void on_global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
    if (std::strcmp(interface, manager_interface.name) == 0)
        g_manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};

}  // namespace

// Exits 1 without a compositor, 2 when it has no virtual pointers; else runs until killed.
int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    wl_display_roundtrip(display);
    if (!g_manager) return 2;
    wl_proxy_marshal_constructor(g_manager, 0, &virtual_pointer_interface, nullptr, nullptr);
    while (wl_display_dispatch(display) != -1) {
    }
    return 0;
}
