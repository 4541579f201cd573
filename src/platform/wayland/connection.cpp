// The connection to the compositor and the globals it offers.

#include <algorithm>
#include <cstring>

#include "platform/wayland/wayland.h"

namespace platform::wayland {
namespace {

void on_ping(void*, xdg_wm_base* wm_base, std::uint32_t serial) {
    xdg_wm_base_pong(wm_base, serial);
}
const xdg_wm_base_listener wm_base_listener{on_ping};

void on_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 std::int32_t, const char*, const char*, std::int32_t) {}
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
             std::int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* output = static_cast<Output*>(data);
    output->mode_width = width;
    output->mode_height = height;
}
void on_done(void* data, wl_output*) { on_output_changed(static_cast<Output*>(data)); }
void on_scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}
// Bound at version 2: no name or description.
const wl_output_listener output_listener{on_geometry, on_mode, on_done, on_scale, nullptr, nullptr};

void on_seat_capabilities(void*, wl_seat*, std::uint32_t capabilities) {
    bind_seat_input(capabilities);
}
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener seat_listener{on_seat_capabilities, on_seat_name};

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void on_global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    Globals& g = globals();
    const std::string_view is = interface;
    if (is == wl_compositor_interface.name) {
        g.compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (is == wl_shm_interface.name) {
        g.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (is == xdg_wm_base_interface.name) {
        g.wm_base = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(g.wm_base, &wm_base_listener, nullptr);
    } else if (is == wl_seat_interface.name && !g.seat) {
        // 8: the wheel's axis_value120.
        g.seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 8);
        wl_seat_add_listener(g.seat, &seat_listener, nullptr);
        if (g.data_device_manager) bind_data_device();
    } else if (is == wl_data_device_manager_interface.name) {
        g.data_device_manager = bind<wl_data_device_manager>(
            registry, name, &wl_data_device_manager_interface, version, 3);
        if (g.seat) bind_data_device();
    } else if (is == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output = bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        wl_output_add_listener(output->output, &output_listener, output.get());
        g.outputs.push_back(std::move(output));
    } else if (is == zxdg_decoration_manager_v1_interface.name) {
        g.decoration_manager = bind<zxdg_decoration_manager_v1>(
            registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (is == wp_viewporter_interface.name) {
        g.viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
#ifdef TAVREL_WAYLAND_FRACTIONAL_SCALE
    } else if (is == wp_fractional_scale_manager_v1_interface.name) {
        g.fractional_scale_manager = bind<wp_fractional_scale_manager_v1>(
            registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
#endif
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t name) {
    auto& outputs = globals().outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if ((*it)->name != name) continue;
        Output* gone = it->get();
        for (auto& window : all_windows()) std::erase(window->entered, gone);
        wl_output_destroy(gone->output);
        outputs.erase(it);
        return;
    }
}

const wl_registry_listener registry_listener{on_global, on_global_remove};

}  // namespace

Globals& globals() {
    static Globals g;
    return g;
}

bool connect() {
    Globals& g = globals();
    if (g.display) return true;
    g.display = wl_display_connect(nullptr);
    if (!g.display) return false;
    g.registry = wl_display_get_registry(g.display);
    wl_registry_add_listener(g.registry, &registry_listener, nullptr);
    // The globals, then their first events (the outputs' modes and scales).
    if (wl_display_roundtrip(g.display) < 0 || wl_display_roundtrip(g.display) < 0 ||
        !g.compositor || !g.shm || !g.wm_base) {
        wl_display_disconnect(g.display);
        g = Globals{};
        return false;
    }
    return true;
}

}  // namespace platform::wayland
