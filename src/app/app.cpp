// The App's lifetime: start-up in a fixed order, shutdown in the reverse one.

#include "app/app.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "decode/colour_conversion.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "folder/folder_watcher.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "pipeline/thumb_service.h"
#include "platform/system.h"
#include "render/renderer.h"
#include "view/copy_service.h"

namespace {

constexpr std::uint64_t image_cache_budget = 0x10000000;  // 256 MiB
constexpr std::uint64_t thumb_cache_budget = 0x1800000;   // 24 MiB
// Enough for a cancelled decode to reach its next row; a decode inside a library that cannot
// stop goes on for seconds.
constexpr std::int64_t WORKER_END_WAIT_US = 200'000;

void stop_workers(App& app) {
    if (app.decode_service) app.decode_service->stop();
    if (app.thumb_service) app.thumb_service->stop();
    if (app.copy_service) app.copy_service->stop();
}

// False when the workers have not all ended in time; the stopping then goes on on a thread of
// its own.
bool stop_workers_within(App& app, std::int64_t wait_us) {
    std::packaged_task<void()> task([&app] { stop_workers(app); });
    std::future<void> ended = task.get_future();
    std::thread stopper;
    try {
        stopper = std::thread(std::move(task));
    } catch (const std::system_error&) {
        stop_workers(app);
        return true;
    }
    if (ended.wait_for(std::chrono::microseconds(wait_us)) == std::future_status::timeout) {
        stopper.detach();
        return false;
    }
    stopper.join();
    return true;
}

}  // namespace

App::App() = default;

App::~App() {
    log_mark("app dtor begin");
    bool stopped = true;
    if (exit_code_at_teardown)
        stopped = stop_workers_within(*this, WORKER_END_WAIT_US);
    else
        stop_workers(*this);
    log_mark("app dtor end");
    // Settings, the clipboard's hand-over and the log are all written by now: nothing is lost by
    // leaving a stuck worker behind.
    if (!stopped) platform::end_process_now(*exit_code_at_teardown);
    // The members go in reverse order; the MainWindow, declared early, destroys the window last.
}

bool App::init(void* instance_handle, const std::string& path) {
    instance = instance_handle;
    start_us = platform::now_us();
    init_timing_log();
    log(fmt::format("window system: {}", platform::window_system()));

    // The first decode is sized to the monitor under the cursor: no window exists yet.
    platform::Rect work;
    if (platform::monitor_work_area_at(platform::cursor_pos(), work)) {
        decode_box_w = work.right - work.left;
        decode_box_h = work.bottom - work.top;
    }
    // Before the first decode: it already converts for this display.
    set_colour_log(log_from_worker);
    display_profile = platform::display_colour_profile();
    set_display_colour_profile(display_profile);
    decode_service = std::make_unique<DecodeService>();
    decode_service->start(nullptr, WM_APP_DECODE_DONE, WM_APP_PRELOAD_DONE);
    request_decode(path, -1, false);

    if (!main_window.create(instance, file_name_of(path), this)) return false;
    hwnd = main_window.hwnd;
    refresh_dpi();
    renderer = std::make_unique<Renderer>();
    if (!renderer->init(hwnd)) return false;
    update_decode_box();
    decode_service->attach_window(hwnd);
    image_cache = std::make_unique<BitmapCache>(image_cache_budget);
    folder_scanner = std::make_unique<FolderScanner>();
    thumb_cache = std::make_unique<BitmapCache>(thumb_cache_budget);
    thumb_service = std::make_unique<ThumbService>();
    thumb_service->start(hwnd, WM_APP_THUMB_DONE);
    copy_service = std::make_unique<CopyService>();
    copy_service->start(hwnd, WM_APP_COPY_DONE);

    // The first WM_PAINT is served here, before the loop can deliver any worker result.
    platform::show_window(hwnd);
    platform::update_window(hwnd);
    // Listing the folder only now keeps a large folder from delaying the first picture. The
    // watch starts first, so nothing that changes while the folder is listed goes unseen.
    folder_watcher = std::make_unique<FolderWatcher>();
    if (!folder_watcher->start(hwnd, WM_APP_FOLDER_CHANGED, folder_of(path)))
        log("folder: not watched");
    folder_scanner->start(hwnd, WM_APP_SCAN_DONE, path);
    log(fmt::format("init_ms={:.1f}", elapsed_ms()));
    return true;
}
