// The slideshow: the next file every few seconds, round from the last to the first.

#include "app/app.h"
#include "folder/folder_scanner.h"

namespace {

constexpr std::uint32_t SLIDESHOW_INTERVAL_MS = 4000;

}  // namespace

void App::start_slideshow() {
    if (slideshow) return;
    slideshow = true;
    platform::set_timer(hwnd, TIMER_SLIDESHOW, SLIDESHOW_INTERVAL_MS);
    log("slideshow: start");
    paint();
}

void App::stop_slideshow() {
    if (!slideshow) return;
    slideshow = false;
    platform::kill_timer(hwnd, TIMER_SLIDESHOW);
    log("slideshow: stop");
    paint();
}

void App::on_slideshow_tick() {
    // Nothing to show while minimized; a file still on its way gets the next tick.
    if (minimized || pending_index >= 0) return;
    if (!file_list_ready || !file_list || file_list->files.size() < 2) return;
    const std::int32_t base = current_index >= 0 ? current_index : file_list->index;
    if (base < 0) return;
    const auto count = static_cast<std::int32_t>(file_list->files.size());
    const std::int32_t next = base + 1 < count ? base + 1 : 0;
    nav_direction = +1;
    go_to(file_list->files[static_cast<std::size_t>(next)], next);
}
