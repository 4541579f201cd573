// Preloading the neighbours of the image on screen into the image cache.

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "pipeline/preload.h"

namespace {

constexpr double MIB = 1048576.0;

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / MIB; }

// Budget refusals hold only while the image on screen and the image cache stay the same.
void forget_stale_budget_skips(App& app) {
    if (app.shown_request_id == app.budget_skip_shown_id &&
        app.image_cache->bytes == app.budget_skip_cache_bytes)
        return;
    app.budget_skipped_preloads.clear();
    app.budget_skip_shown_id = app.shown_request_id;
    app.budget_skip_cache_bytes = app.image_cache->bytes;
}

}  // namespace

void App::request_preload() {
    if (minimized) {
        log("preload: skipped minimized");
        return;
    }
    if (pending_index >= 0 || !file_list_ready || !file_list || current_index < 0 ||
        file_list->files.empty())
        return;

    forget_stale_budget_skips(*this);

    const std::string* chosen = nullptr;
    std::int32_t chosen_index = -1;
    for (std::int32_t index : preload_candidates(current_index, nav_direction, file_list->files.size())) {
        const std::string& path = file_list->files[static_cast<std::size_t>(index)];
        if (image_cache->contains(path)) continue;
        if (!preload_path.empty() && preload_path == path) return;
        if (is_preload_failed(path)) continue;
        if (std::find(budget_skipped_preloads.begin(), budget_skipped_preloads.end(), path) !=
            budget_skipped_preloads.end())
            continue;
        chosen = &path;
        chosen_index = index;
        break;
    }
    if (!chosen) return;

    std::uint64_t id = ++last_request_id;
    preload_request_id = id;
    preload_path = *chosen;
    decode_service->request_preload(id, *chosen, image_cache->bytes,
                                    current_image ? current_image->bytes : 0,
                                    static_cast<std::uint32_t>(decode_box_w),
                                    static_cast<std::uint32_t>(decode_box_h));
    log(fmt::format("preload: request id={} idx={} cache={:.0f}MB", id, chosen_index,
                    mib(image_cache->bytes)));
}

void App::on_preload_done(std::uint64_t id) {
    std::shared_ptr<DecodeResult> result = decode_service->take_result(id);
    if (!result) return;
    if (id != preload_request_id) {
        log(fmt::format("preload: stale id={} dropped", id));
        return;
    }
    preload_path.clear();

    if (result->over_budget) {
        // Asking again with nothing changed would only be refused again.
        forget_stale_budget_skips(*this);
        budget_skipped_preloads.push_back(result->path);
        log(fmt::format("preload: skipped budget id={} {}", id, result->path));
        request_preload();
        return;
    }
    if (result->failed) {
        mark_preload_failed(result->path);
        log(fmt::format("preload: failed id={} {}", id, result->path));
        request_preload();
        return;
    }

    bool near = false;
    if (file_list_ready && file_list && current_index >= 0) {
        const std::vector<std::string>& files = file_list->files;
        std::int64_t first = std::max<std::int64_t>(0, std::int64_t{current_index} - 2);
        std::int64_t last =
            std::min<std::int64_t>(static_cast<std::int64_t>(files.size()) - 1, std::int64_t{current_index} + 2);
        for (std::int64_t index = first; index <= last && !near; ++index)
            near = files[static_cast<std::size_t>(index)] == result->path;
    }
    if (!near) {
        log(fmt::format("preload: dropped (moved away) id={}", id));
        request_preload();
        return;
    }

    double upload_ms = 0.0;
    std::shared_ptr<DecodedImage> image = upload_result(*result, &upload_ms);
    bool neighbour_lost = false;
    if (image) {
        std::uint64_t image_bytes = image->bytes;
        std::vector<std::int32_t> neighbours =
            preload_candidates(current_index, nav_direction, file_list->files.size());
        std::vector<std::int32_t> held;
        for (std::int32_t index : neighbours) {
            const std::string& path = file_list->files[static_cast<std::size_t>(index)];
            if (path == result->path || image_cache->contains(path)) held.push_back(index);
        }
        image_cache->insert(std::move(image), false);
        std::uint64_t freed = image_cache->evict();
        if (freed > 0) {
            log(eviction_log_line(*image_cache, freed));
            // A neighbour pushed out (this one included) would be preloaded again and push out
            // the next in turn: the cache cannot hold them all, so the chain ends here.
            for (std::int32_t index : held) {
                const std::string& path = file_list->files[static_cast<std::size_t>(index)];
                if (!image_cache->contains(path)) neighbour_lost = true;
            }
        }
        log(fmt::format("preload: done id={} est={:.0f}MB upload_ms={:.1f} cache={:.0f}MB evicts={} {}",
                        id, mib(image_bytes), upload_ms, mib(image_cache->bytes),
                        image_cache->evictions, result->path));
    } else {
        log(fmt::format("preload: bitmap create failed id={}", id));
        mark_preload_failed(result->path);
    }
    if (!neighbour_lost) request_preload();
}

void App::mark_preload_failed(const std::string& path) {
    if (is_preload_failed(path)) return;
    if (failed_preloads.size() >= MAX_FAILED_PRELOADS) failed_preloads.erase(failed_preloads.begin());
    failed_preloads.push_back(path);
}

bool App::is_preload_failed(const std::string& path) const {
    return std::find(failed_preloads.begin(), failed_preloads.end(), path) != failed_preloads.end();
}
