// The overlay model of one frame from the strip's layout and the thumbnail cache.

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "platform/system.h"
#include "render/overlay.h"

void App::build_overlay(OverlayModel& overlay) {
    // With the strip hidden, only visible and scale are filled in.
    overlay.visible = filmstrip.visible;
    overlay.scale = dpi_scale();
    if (!filmstrip.visible) return;

    overlay.strip_left = filmstrip.strip_left;
    overlay.strip_top = filmstrip.strip_top;
    overlay.strip_right = filmstrip.strip_right;
    overlay.strip_bottom = filmstrip.strip_bottom;
    for (const ToolbarButton& b : filmstrip.buttons) {
        // A button is flagged as hovered when its id equals hovered_button.
        overlay.buttons.push_back({b.left, b.top, b.right, b.bottom, b.glyph, b.icon_font,
                                   hovered_button == static_cast<std::uint32_t>(b.id)});
    }
    overlay.caption = caption_text();

    // Every cell of the layout is emitted with its geometry. A bitmap is attached only when the
    // list is ready and the cell's index lies inside it, because the layout may be older than the
    // list.
    const bool listed = file_list_ready && file_list;
    for (const FilmstripCell& c : filmstrip.cells) {
        OverlayCell cell{c.index, c.left, c.top, c.right, c.bottom, nullptr, c.current};
        // The lookup also keeps the visible thumbnails most recently used.
        if (listed && thumb_cache && c.index >= 0 &&
            static_cast<std::size_t>(c.index) < file_list->files.size()) {
            const std::string& path = file_list->files[c.index];
            // The lookup passes the file's current identity along with its path; a miss leaves the
            // cell's bitmap null.
            if (auto thumb = thumb_cache->lookup(path, platform::file_identity(path))) {
                cell.bitmap = thumb->bitmap;
            }
        }
        overlay.cells.push_back(std::move(cell));
    }
}
