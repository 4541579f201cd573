// One frame of the window from the App's state.

#include <fmt/format.h>

#include "app/app.h"
#include "decode/decoded.h"
#include "decode/ui_text.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "render/renderer.h"
#include "view/view_math.h"

namespace {

// Zero until the scan has delivered a list, so before then the strip lays out no cells and the
// caption drops its "n / count" part.
std::int32_t listed_count(const App& app) {
    return app.file_list_ready && app.file_list
               ? static_cast<std::int32_t>(app.file_list->files.size())
               : 0;
}

// Scale and zoom state are filled in even when there is no bitmap to show; offsets, size and
// rotation then keep the ImagePlacement defaults.
ImagePlacement placement_of(const App& app) {
    ImagePlacement placement;
    placement.scale = app.scale;
    placement.zooming = app.zooming;
    if (!app.has_image || !app.current_image || !app.current_image->bitmap) return placement;
    const DecodedImage& image = *app.current_image;
    // Offsets centre the extent as shown after rotation, while image_width and image_height stay
    // the unrotated decoded size.
    const Extent shown = displayed_extent(image.width, image.height, app.rotation);
    placement.offset_x =
        shown_offset(static_cast<float>(app.renderer->width), shown.w, app.scale, app.pan_x);
    placement.offset_y =
        shown_offset(static_cast<float>(app.renderer->height), shown.h, app.scale, app.pan_y);
    placement.image_width = static_cast<float>(image.width);
    placement.image_height = static_cast<float>(image.height);
    placement.rotation = app.rotation;
    return placement;
}

// A detail image wins over everything. An animation frame is used only when there are at least two
// frames and anim_frame is in range; for example, anim_frame 3 with two frames falls back to the
// still bitmap.
platform::BitmapHandle bitmap_of(const App& app) {
    if (app.detail_image) return app.detail_image->bitmap;
    if (!app.current_image) return nullptr;
    const auto& frames = app.current_image->frame_bitmaps;
    if (frames.size() >= 2 && app.anim_frame < frames.size()) return frames[app.anim_frame];
    return app.current_image->bitmap;
}

// The caption and the geometry are logged only when they change.
void log_strip(App& app, const OverlayModel& overlay) {
    if (overlay.caption != app.last_filmstrip_info) {
        app.last_filmstrip_info = overlay.caption;
        app.log(fmt::format("filmstrip: info {}", overlay.caption));
    }
    const Filmstrip& strip = app.filmstrip;
    // Stays -1 when no cell is current, which the key records as "-1".
    float cx = -1.0f;
    for (const FilmstripCell& cell : strip.cells)
        if (cell.current) cx = (cell.left + cell.right) * 0.5f;
    // A negative start is logged as 0.
    const std::int32_t start = strip.start < 0 ? 0 : strip.start;
    const std::size_t count = strip.cells.size();
    // The centre is rounded to whole pixels in the key, so a move from 412.3 to 412.4 logs
    // nothing, while a change of start or count always logs.
    std::string key = fmt::format("{}|{}|{:.0f}", start, count, cx);
    if (key == app.last_filmstrip_geometry) return;
    app.last_filmstrip_geometry = std::move(key);
    const float s = strip.scale;
    app.log(fmt::format("filmstrip: geometry start={} count={} cellw={:.0f} cellh={:.0f} "
                        "gap={:.0f} margin={:.0f} top={:.0f} striph={:.0f} curcx={:.1f}",
                        start, count, 92.0f * s, 68.0f * s, 6.0f * s, 12.0f * s, strip.strip_top,
                        strip.strip_bottom - strip.strip_top, cx));
}

// Frees the device copy of the main bitmap and of each animation frame; null frames are skipped.
void release_device_copies(const std::shared_ptr<DecodedImage>& image) {
    if (!image) return;
    if (image->bitmap) platform::release_device_copy(*image->bitmap);
    for (const platform::BitmapHandle& frame : image->frame_bitmaps)
        if (frame) platform::release_device_copy(*frame);
}

void release_device_copies(const std::unique_ptr<BitmapCache>& cache) {
    if (!cache) return;
    for (const auto& [path, entry] : cache->entries) release_device_copies(entry.image);
}

// What the lost device held of every bitmap is of no use on the new one: let it go at once
// instead of with each bitmap's next draw, which for most cached ones never comes.
void release_device_copies(App& app) {
    release_device_copies(app.current_image);
    release_device_copies(app.detail_image);
    release_device_copies(app.image_cache);
    release_device_copies(app.thumb_cache);
}

}  // namespace

// Nothing is drawn until a renderer exists. The strip is laid out for the current client size, DPI
// scale, list count and index before the overlay and panel are built.
void App::paint() {
    if (!renderer) return;
    const float s = dpi_scale();
    filmstrip.layout(static_cast<float>(renderer->width), static_cast<float>(renderer->height), s,
                     listed_count(*this), current_index);
    OverlayModel overlay;
    build_overlay(overlay);
    overlay.slideshow = slideshow;
    const bool damaged = has_image && current_image && current_image->damaged;
    // The damaged-image note is built only when the shown image is marked damaged, in the
    // interface language; otherwise an empty note is passed.
    const std::string note = damaged ? damaged_note(ui_is_chinese()) : std::string();
    build_panel(overlay);
    // A lambda, so the retry reads the bitmap and placement afresh after the device copies have
    // been released.
    const auto draw = [&] {
        return renderer->draw_frame(bitmap_of(*this), placement_of(*this), has_error, error_text,
                                    overlay, toast_text, note);
    };
    if (!draw()) {
        // The device was lost: the frame may be gone, and the window would stay blank until
        // something else repaints it. Once only; a device lost again waits for the next paint.
        log("render target made again after a lost device");
        // Releases happen before the second draw, so that draw uploads to the new device rather
        // than reusing copies from the lost one.
        release_device_copies(*this);
        draw();
    }
    // The strip is logged only while the overlay is visible.
    if (overlay.visible) log_strip(*this, overlay);
}

// A dpi of 0 counts as 96. For example, 144 gives 1.5.
float App::dpi_scale() const { return dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f; }

std::string App::caption_text() const {
    std::string dims;
    if (has_image && current_image) {
        // An odd rotation is a quarter turn, so the dimensions swap: a 4000 x 3000 picture turned
        // once reads "(3000 x 4000)".
        const bool turned = rotation % 2 != 0;
        dims = fmt::format("({} x {})", turned ? current_image->height : current_image->width,
                           turned ? current_image->width : current_image->height);
    }
    const std::string name = file_name_of(current_path);
    const std::int32_t n = listed_count(*this);
    // The position is one-based: index 0 of 12 files reads "1 / 12". With no image, dims is empty
    // and the name is followed by a bare space.
    if (n > 0) return fmt::format("{} {}     {} / {}", name, dims, current_index + 1, n);
    return fmt::format("{} {}", name, dims);
}
