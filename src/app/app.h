#pragma once
// The one object holding the whole state of the user-interface thread. Its methods live in
// app/, one file per concern; nothing below app/ knows it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "platform/trash.h"
#include "platform/window.h"
#include "render/filmstrip.h"
#include "view/view_math.h"

struct Renderer;
struct DecodeService;
struct BitmapCache;
struct FolderScanner;
struct FolderWatcher;
struct ListChange;
struct ThumbService;
struct CopyService;
struct CopyResult;
struct DecodedImage;
struct DecodeResult;
struct OverlayModel;
namespace platform {
struct PhotoTags;
}
namespace Navigation {
struct Result;
}

constexpr platform::UINT WM_APP_SCAN_DONE = platform::WM_APP + 1;
constexpr platform::UINT WM_APP_DECODE_DONE = platform::WM_APP + 2;
constexpr platform::UINT WM_APP_PRELOAD_DONE = platform::WM_APP + 3;
constexpr platform::UINT WM_APP_THUMB_DONE = platform::WM_APP + 4;
constexpr platform::UINT WM_APP_COPY_DONE = platform::WM_APP + 5;
constexpr platform::UINT WM_APP_FOLDER_CHANGED = platform::WM_APP + 6;

// The text panel over the picture: one at a time.
enum class Panel { none, info, help };

constexpr std::uintptr_t TIMER_FILMSTRIP_HIDE = 2;
constexpr std::uintptr_t TIMER_ANIMATION = 3;
constexpr std::uintptr_t TIMER_TOAST = 4;
constexpr std::uintptr_t TIMER_SLIDESHOW = 5;
// A wheel zoom or a turn has settled: the frame is drawn again, clean (ImagePlacement::zooming).
constexpr std::uintptr_t TIMER_ZOOM_SETTLE = 7;

struct App {
    // Ownership and sub-objects.
    void* instance = nullptr;
    platform::WindowHandle hwnd = nullptr;
    MainWindow main_window;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<DecodeService> decode_service;
    std::unique_ptr<BitmapCache> image_cache;
    std::unique_ptr<FolderScanner> folder_scanner;
    std::unique_ptr<FolderWatcher> folder_watcher;
    std::unique_ptr<BitmapCache> thumb_cache;
    std::unique_ptr<ThumbService> thumb_service;
    std::unique_ptr<CopyService> copy_service;
    Filmstrip filmstrip;

    // Filmstrip and overlay bookkeeping.
    std::uint32_t hovered_button = 0;
    std::uint64_t thumb_generation = 0;
    bool filmstrip_hide_pending = false;
    std::string last_filmstrip_geometry;
    std::string last_filmstrip_info;
    std::vector<std::string> failed_thumbs;

    // The information or key panel; the photo's tags are read only while the information panel
    // is shown, once per file.
    Panel panel = Panel::none;
    std::string panel_tags_path;
    std::shared_ptr<const platform::PhotoTags> panel_tags;
    std::uint64_t panel_file_bytes = 0;
    std::string last_panel_log;

    // The image on screen.
    std::shared_ptr<DecodedImage> current_image;
    std::shared_ptr<DecodedImage> detail_image;
    std::uint64_t detail_request_id = 0;
    std::string detail_failed_path;
    std::uint64_t anim_frame = 0;
    bool anim_timer_running = false;
    std::int32_t decode_box_w = 0;
    std::int32_t decode_box_h = 0;
    std::vector<std::string> failed_preloads;
    // Preloads refused for the byte budget; forgotten once the image on screen
    // (shown_request_id) or the image cache's bytes differ from the two values below.
    std::vector<std::string> budget_skipped_preloads;
    std::uint64_t budget_skip_shown_id = 0;
    std::uint64_t budget_skip_cache_bytes = 0;
    std::string current_path;
    bool has_image = false;
    bool has_error = false;
    std::string error_text;
    bool immersive = true;
    bool slideshow = false;
    std::int32_t rotation = 0;
    std::string toast_text;
    // Files this run moved to the trash, the last one first to come back.
    std::vector<platform::TrashedFile> trashed_files;
    std::uint64_t last_copy_id = 0;
    bool copy_in_flight = false;  // the copy last_copy_id asked for is not placed yet

    // View transform and mouse drag.
    std::int32_t view_mode = VIEW_FIT;
    float scale = 1.0f;
    float pan_x = 0.0f;
    float pan_y = 0.0f;
    float fit_scale = 1.0f;
    bool panning = false;
    bool zooming = false;  // until TIMER_ZOOM_SETTLE after the last wheel step or turn
    platform::Point last_drag_point;
    bool suppress_size_redraw = false;

    // Folder list, navigation and requests.
    std::shared_ptr<Navigation::Result> file_list;
    bool file_list_ready = false;
    std::int32_t pending_step = 0;
    std::int32_t current_index = -1;
    std::int32_t pending_index = -1;
    std::uint64_t last_request_id = 0;
    std::uint64_t current_request_id = 0;
    std::uint64_t preload_request_id = 0;
    std::uint64_t shown_request_id = 0;
    std::map<std::uint64_t, std::int32_t> requested_indices;
    std::string preload_path;
    // A step onto the file a preload is decoding waits for that preload instead of decoding the
    // file a second time: the preload's id and the navigation request it answers (0: none).
    std::uint64_t adopted_preload_id = 0;
    std::uint64_t adopted_request_id = 0;
    std::int32_t nav_direction = 0;
    bool nav_timing = false;
    std::int64_t nav_start_us = 0;
    bool minimized = false;

    // The display's ICC profile the pictures are converted for (empty: sRGB); read at start-up
    // and on WM_DISPLAYCHANGE.
    std::vector<std::uint8_t> display_profile;

    // The window's DPI as last read (0: not known, taken as 96); read at start-up and on
    // WM_DPICHANGED only, never per paint.
    std::uint32_t dpi = 0;

    // Set by the process entry: teardown then gives the workers a moment to end and, if one is
    // stuck inside a library decode that cannot stop, ends the process with this code instead of
    // waiting for it. Unset, teardown waits for every worker.
    std::optional<int> exit_code_at_teardown;

    // Timing.
    std::int64_t start_us = 0;
    bool first_render_logged = false;
    std::string log_path;

    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // Start-up (app/app.cpp).
    bool init(void* instance_handle, const std::string& path);

    // Window placement (app/immersive.cpp).
    void toggle_immersive();
    void update_decode_box();
    void refresh_dpi();

    // Fullscreen over the whole monitor (app/fullscreen.cpp).
    void set_fullscreen(bool value);

    // Slideshow (app/slideshow.cpp).
    void start_slideshow();
    void stop_slideshow();
    void on_slideshow_tick();

    // Message dispatch (app/window_proc.cpp).
    platform::LRESULT window_proc(platform::UINT message, platform::WPARAM wparam,
                                  platform::LPARAM lparam);

    // Timing log (app/timing_log.cpp).
    void init_timing_log();
    double elapsed_ms() const;
    void log(std::string_view message);

    // The file on screen, which the window's title names (app/title.cpp).
    void set_current_path(const std::string& path);

    // Failure text (app/failure.cpp).
    void show_failure(const std::string& path, std::int32_t hr, std::uint64_t decode_us);

    // Folder listing (app/scan_done.cpp).
    void on_scan_done();

    // Changes of the folder while it is shown (app/folder_changes.cpp).
    void on_folder_changed();
    // Edits the list by the watcher's changes; false when none changed it.
    bool edit_file_list(const std::vector<ListChange>& changes);
    // Publishes an edited list; the positions held follow their files.
    void replace_file_list(std::shared_ptr<Navigation::Result> list);
    // After the file on screen left the list from `index`: the file now there, else the last.
    void show_in_place_of(std::int32_t index);

    // The trash and its undo (app/trash.cpp).
    void trash_current();
    void undo_trash();
    void show_toast(std::string text, std::uint32_t duration_ms);

    // Navigation and the current-image pipeline (app/navigation.cpp).
    void step(std::int32_t delta);
    // The first (false) or last (true) file of the folder.
    void go_to_end(bool last);
    void go_to(const std::string& path, std::int32_t index);
    void request_decode(const std::string& path, std::int32_t index, bool timed);
    void adopt_preload(std::int32_t index);
    void on_decode_done(std::uint64_t id);
    void on_decode_result(std::uint64_t id, const std::shared_ptr<DecodeResult>& result);
    // The adopted preload's result, answering the navigation that waits for it.
    void take_over_preload(const std::shared_ptr<DecodeResult>& result);
    void on_detail_done(const std::shared_ptr<DecodeResult>& result);
    std::shared_ptr<DecodedImage> upload_result(const DecodeResult& result,
                                                double* upload_ms = nullptr);
    void show_image(std::shared_ptr<DecodedImage> image, std::int32_t index, bool timed,
                    std::uint64_t id, bool interim);
    void request_detail();

    // Preloading (app/preload.cpp).
    void request_preload();
    void on_preload_done(std::uint64_t id);
    void mark_preload_failed(const std::string& path);
    bool is_preload_failed(const std::string& path) const;
    // Paths of the neighbours to preload, nearest first; empty without a position in a listing.
    std::vector<std::string> preload_neighbours() const;

    // Thumbnails (app/thumbnails.cpp).
    void request_thumbnail();
    void on_thumb_done(std::uint64_t generation);

    // View transform (app/view.cpp).
    void fit_to_window();
    void clamp_pan();
    void log_view();
    void toggle_actual_size();
    void zoom_to_fit();
    void zoom_at(platform::Point point, std::int32_t wheel_delta);
    // The next frames draw quickly; TIMER_ZOOM_SETTLE then draws the clean one.
    void start_zoom_settle();
    void on_zoom_settled();
    void rotate(std::int32_t step_delta);

    // Animation playback (app/animation.cpp).
    void start_animation();
    void stop_animation();
    void on_animation_tick();

    // Clipboard copy (app/clipboard.cpp).
    void copy_to_clipboard();
    void on_copy_done(std::uint64_t id);
    // At window destruction: waits a bounded time for the copy asked for last and places it.
    void finish_copy_in_flight();
    // Puts a finished copy on the clipboard and logs it; true when anything was placed.
    bool place_copy(CopyResult& copy);

    // Frame drawing (app/paint.cpp).
    void paint();
    float dpi_scale() const;
    std::string caption_text() const;

    // Filmstrip and toolbar (app/filmstrip_overlay.cpp, app/filmstrip_input.cpp,
    // app/toolbar.cpp).
    void build_overlay(OverlayModel& overlay);

    // The information and key panels (app/panels.cpp).
    void toggle_panel(Panel which);
    void build_panel(OverlayModel& overlay);
    void on_mouse_move(std::int32_t x, std::int32_t y);
    void press_button(std::int32_t id);
};

// Untimed "MARK" line; works before, during and after the App's lifetime.
void log_mark(std::string_view message);
// A timed line from a worker thread, which must not touch the App.
void log_from_worker(std::string_view message);

// The text after the last separator of a path (platform::path_separators); the whole path when
// it has none.
std::string file_name_of(std::string_view path);
