#include "app/main_window.h"

#include "app/app.h"
#include "app/icon.h"
#include "app/normal_rect.h"
#include "app/window_proc.h"
#include "render/renderer.h"

namespace {

constexpr std::uint32_t immersive_style = platform::WS_POPUP | platform::WS_VISIBLE;
constexpr std::uint32_t normal_style = platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE;

}  // namespace

MainWindow::~MainWindow() {
    if (hwnd && platform::is_window(hwnd)) {
        // The App is being torn down around us: its handlers must not see this WM_DESTROY,
        // but its mark still belongs in the log.
        app = nullptr;
        log_mark("wm_destroy");
        platform::destroy_window(hwnd);
    }
    hwnd = nullptr;
}

bool MainWindow::create(void* /*instance*/, const std::string& title, App* owner) {
    app = owner;
    platform::WindowClass window_class{"TavrelWindow", window_static_proc, app_icon_images,
                                       background_pixel()};
    if (!platform::register_window_class(window_class)) return false;
    platform::Rect work;
    platform::monitor_work_area_at(platform::cursor_pos(), work);
    hwnd = platform::create_window("TavrelWindow", title, platform::WS_POPUP, work);
    if (!hwnd) return false;
    platform::set_window_user_data(hwnd, this);
    immersive = true;
    return true;
}

void MainWindow::set_immersive(bool value) {
    if (value == immersive) return;
    immersive = value;
    apply_placement();
}

void MainWindow::set_fullscreen(bool value) {
    if (value == fullscreen) return;
    fullscreen = value;
    platform::set_fullscreen(hwnd, value);
}

void MainWindow::apply_placement() {
    platform::Rect target;
    platform::Rect work;
    bool have_work = platform::monitor_work_area_of(hwnd, work);
    if (immersive) {
        if (!have_work) return;
        target = work;
    } else {
        // Always from the file, never from this run's tracking: the file is written at exit.
        auto saved = load_normal_rect(normal_rect_path(), platform::virtual_screen_rect());
        if (saved)
            target = *saved;
        else if (have_work)
            target = default_normal_rect(work);
        else
            return;
        normal_rect = target;
        normal_rect_valid = true;
    }
    if (platform::is_zoomed(hwnd) || platform::is_iconic(hwnd)) platform::unmaximize(hwnd);
    platform::set_window_pos(hwnd, target);
    platform::set_window_style(hwnd, immersive ? immersive_style : normal_style);
    // Again after the style change, so that the new frame takes effect at that rectangle.
    platform::set_window_pos(hwnd, target);
}

void MainWindow::track_normal_rect() {
    if (immersive || fullscreen || platform::is_zoomed(hwnd) || platform::is_iconic(hwnd)) return;
    if (platform::window_rect(hwnd, normal_rect)) normal_rect_valid = true;
}

void MainWindow::save_normal_rect() {
    if (normal_rect_valid) store_normal_rect(normal_rect_path(), normal_rect);
}

void MainWindow::set_to_suggested_rect(const platform::Rect& rect) {
    platform::set_window_pos(hwnd, rect);
}
