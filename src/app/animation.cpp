#include <fmt/format.h>

#include "app/app.h"
#include "decode/decoded.h"

namespace {

// Two or more frames, each with its delay; a record whose delays do not match its frames
// is shown still rather than read past the end of its delays.
bool is_animated(const DecodedImage* image) {
    return image && image->frame_bitmaps.size() >= 2 &&
           image->delays_ms.size() == image->frame_bitmaps.size();
}

}  // namespace

void App::start_animation() {
    stop_animation();
    anim_frame = 0;
    if (!is_animated(current_image.get()) || minimized) return;
    const std::uint32_t first_delay = current_image->delays_ms[0];
    platform::set_timer(hwnd, TIMER_ANIMATION, first_delay);
    anim_timer_running = true;
    log(fmt::format("anim: frames={} first_delay_ms={}", current_image->frame_bitmaps.size(),
                    first_delay));
}

void App::stop_animation() {
    if (anim_timer_running) platform::kill_timer(hwnd, TIMER_ANIMATION);
    anim_timer_running = false;
}

void App::on_animation_tick() {
    if (!is_animated(current_image.get()) || minimized) {
        stop_animation();
        return;
    }
    anim_frame = (anim_frame + 1) % current_image->frame_bitmaps.size();
    platform::set_timer(hwnd, TIMER_ANIMATION, current_image->delays_ms[anim_frame]);
    paint();
}
