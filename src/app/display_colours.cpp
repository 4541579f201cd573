// A colour manager may give the display another profile while the viewer runs: the pictures
// decoded for the old one are dropped, and the one on screen is decoded again.

#include <fmt/format.h>

#include "app/app.h"
#include "app/window_proc.h"
#include "decode/colour_conversion.h"
#include "pipeline/bitmap_cache.h"

void on_display_change(App& app) {
    std::vector<std::uint8_t> profile = platform::display_colour_profile();
    if (profile == app.display_profile) return;  // a new resolution, not new colours
    app.display_profile = profile;
    set_display_colour_profile(std::move(profile));
    app.log(fmt::format("colour: display profile changed bytes={}", app.display_profile.size()));
    // Results still under way were converted for the old profile: their ids go stale.
    app.preload_request_id = 0;
    app.preload_path.clear();
    app.thumb_generation += 1;
    if (app.image_cache) app.image_cache->clear();
    if (app.thumb_cache) app.thumb_cache->clear();
    if (app.has_image && !app.current_path.empty())
        app.request_decode(app.current_path, app.current_index, false);
    app.request_thumbnail();
}
