// Ctrl+C: the copy worker decodes the file again at full size, turned as on screen; the result is
// put on the clipboard as pixels and as a file reference when it arrives.

#include "platform/clipboard.h"

#include <fmt/format.h>

#include "app/app.h"
#include "decode/ui_text.h"
#include "view/copy_service.h"

namespace {

constexpr std::uint32_t TOAST_MS = 1200;
// Copy and close at once is a usual way to take a picture along; a copy longer than this is
// given up so that the process still ends.
constexpr std::int64_t COPY_AT_EXIT_WAIT_US = 3'000'000;

}  // namespace

void App::copy_to_clipboard() {
    if (!has_image || current_path.empty() || !copy_service) return;
    last_copy_id += 1;
    copy_in_flight = true;
    copy_service->request(CopyRequest{last_copy_id, current_path, rotation});
}

void App::on_copy_done(std::uint64_t id) {
    // A newer Ctrl+C supersedes this one.
    if (id != last_copy_id) return;
    std::optional<CopyResult> copy = copy_service->take_result(id);
    if (!copy) return;
    copy_in_flight = false;
    if (!place_copy(*copy)) return;
    toast_text = pick_ui_text("已复制", "Copied");
    platform::set_timer(hwnd, TIMER_TOAST, TOAST_MS);
    paint();
}

void App::finish_copy_in_flight() {
    if (!copy_in_flight) return;
    copy_in_flight = false;
    std::optional<CopyResult> copy = copy_service->wait_result(last_copy_id, COPY_AT_EXIT_WAIT_US);
    if (!copy) {
        log("copy: not finished at exit");
        return;
    }
    place_copy(*copy);
}

bool App::place_copy(CopyResult& copy) {
    // A file that is gone or no longer decodes must not replace what the clipboard holds.
    if (!copy.decoded && !copy.over_budget) {
        log(fmt::format("copy: failed hr=0x{:08X}", static_cast<std::uint32_t>(copy.hr)));
        return false;
    }
    const bool has_pixels = copy.decoded;
    platform::ClipboardContent content;
    content.dib = std::move(copy.dib);
    content.path = std::move(copy.path);
    const platform::ClipboardResult result = platform::set_clipboard(hwnd, std::move(content));
    if (result == platform::ClipboardResult::Unavailable) return false;
    const bool placed = result == platform::ClipboardResult::Placed;
    log(fmt::format("copy: {} {}", placed ? "ok" : "failed", has_pixels ? "image+file" : "file"));
    return placed;
}
