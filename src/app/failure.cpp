/*
 * Puts the viewer into its error state for a file that could not be shown.
 */
#include "app/app.h"
#include "decode/ui_text.h"

void App::show_failure(const std::string& path, std::int32_t hr, std::uint64_t decode_us) {
    has_image = false;
    has_error = true;
    error_text = failure_text(path, ui_is_chinese());
    // The failed path still becomes current, and after the paint the neighbours are still
    // preloaded and thumbnails still asked for.
    set_current_path(path);
    current_image.reset();
    detail_image.reset();
    detail_request_id = 0;
    stop_animation();
    log(failure_log_line(path, hr, decode_us));
    paint();
    request_preload();
    request_thumbnail();
}
