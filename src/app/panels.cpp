// The information and key panels: toggled by keys, drawn over the picture above the strip.

#include <fmt/format.h>

#include "app/app.h"
#include "decode/decoded.h"
#include "decode/panel_text.h"
#include "decode/ui_text.h"
#include "folder/folder_scanner.h"
#include "platform/imaging.h"
#include "platform/system.h"
#include "render/overlay.h"

namespace {

// Column widths in device-independent pixels.
constexpr float info_label_width = 110.0f;
constexpr float info_value_width = 330.0f;
constexpr float help_input_width = 230.0f;
constexpr float help_action_width = 290.0f;

// Gives the panel's name for log lines; an unknown value also reads "none".
const char* panel_name(Panel panel) {
    switch (panel) {
        case Panel::info:
            return "info";
        case Panel::help:
            return "help";
        case Panel::none:
            break;
    }
    return "none";
}

// Cuts at the last path separator; a bare name with no separator gives an empty folder.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of(platform::path_separators());
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Position and count are set only once the list is ready and an index is chosen. Width and height
// swap on odd rotations, as in the caption. Tags are copied only after build_panel has read them.
FileFacts facts_of(const App& app) {
    FileFacts facts;
    facts.name = file_name_of(app.current_path);
    facts.folder = folder_of(app.current_path);
    if (app.file_list_ready && app.file_list && app.current_index >= 0) {
        facts.position = app.current_index + 1;
        facts.count = static_cast<std::int32_t>(app.file_list->files.size());
    }
    if (app.has_image && app.current_image) {
        const bool turned = app.rotation % 2 != 0;
        facts.width = turned ? app.current_image->height : app.current_image->width;
        facts.height = turned ? app.current_image->width : app.current_image->height;
    }
    facts.file_bytes = app.panel_file_bytes;
    if (app.panel_tags) facts.tags = *app.panel_tags;
    return facts;
}

// The rows as one log line, written when they change: what the panel says, for the record.
void log_panel(App& app, const std::vector<PanelRow>& rows) {
    std::string line = fmt::format("panel: {}", panel_name(app.panel));
    for (const PanelRow& row : rows) line += fmt::format(" | {}: {}", row.label, row.value);
    // Repeats are suppressed here, since build_panel runs on every paint.
    if (line == app.last_panel_log) return;
    app.last_panel_log = line;
    app.log(line);
}

}  // namespace

void App::toggle_panel(Panel which) {
    // The same key twice hides the panel, and the other key switches straight over. Clearing the
    // last log line makes the next build log its rows even if they are unchanged.
    panel = panel == which ? Panel::none : which;
    last_panel_log.clear();
    if (panel == Panel::none) log("panel: hidden");
    paint();
}

// Help rows are centred with the key and action columns. Info rows sit top-left with the label and
// value columns.
void App::build_panel(OverlayModel& overlay) {
    if (panel == Panel::none) return;
    const bool chinese = ui_is_chinese();
    if (panel == Panel::help) {
        overlay.panel_rows = help_rows(chinese);
        overlay.panel_place = PanelPlace::centred;
        overlay.panel_label_width = help_input_width;
        overlay.panel_value_width = help_action_width;
    } else {
        // Read once per file, and only while the panel is up: a step with it hidden reads nothing.
        if (panel_tags_path != current_path) {
            panel_tags_path = current_path;
            panel_tags = std::make_shared<const platform::PhotoTags>(
                platform::read_photo_tags(current_path));
            panel_file_bytes = platform::file_identity(current_path).size;
        }
        overlay.panel_rows = info_rows(facts_of(*this), chinese);
        overlay.panel_place = PanelPlace::top_left;
        overlay.panel_label_width = info_label_width;
        overlay.panel_value_width = info_value_width;
    }
    log_panel(*this, overlay.panel_rows);
}
