// Preloading the neighbours of the image on screen into the image cache.

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "pipeline/preload.h"
#include "platform/system.h"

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

// Remembers a preload refused for its size until the screen or the image cache changes.
void skip_for_budget(App& app, std::uint64_t id, const std::string& path) {
    // Asking again with nothing changed would only be refused again.
    forget_stale_budget_skips(app);
    app.budget_skipped_preloads.push_back(path);
    app.log(fmt::format("preload: skipped budget id={} {}", id, path));
    app.request_preload();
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
    // Until the first picture (or its failure) is on screen, its decode has the cores to itself.
    if (!has_image && !has_error) return;

    forget_stale_budget_skips(*this);

    const std::vector<std::int32_t> candidates =
        preload_candidates(current_index, nav_direction, file_list->files.size());
    const std::vector<std::string> neighbours = preload_neighbours();
    std::size_t rank = 0;
    for (; rank < neighbours.size(); ++rank) {
        const std::string& path = neighbours[rank];
        if (image_cache->contains(path, platform::file_identity(path))) continue;
        if (!preload_path.empty() && preload_path == path) return;
        if (is_preload_failed(path)) continue;
        if (std::find(budget_skipped_preloads.begin(), budget_skipped_preloads.end(), path) !=
            budget_skipped_preloads.end())
            continue;
        break;
    }
    if (rank == neighbours.size()) return;
    const std::int32_t chosen_index = candidates[rank];

    std::uint64_t id = ++last_request_id;
    preload_request_id = id;
    preload_path = neighbours[rank];
    // The decoder refuses, from the header alone, an image that would need the room of the
    // image on screen or of a nearer neighbour.
    decode_service->request_preload(id, preload_path, image_cache->bytes,
                                    current_image ? current_image->bytes : 0,
                                    static_cast<std::uint32_t>(decode_box_w),
                                    static_cast<std::uint32_t>(decode_box_h),
                                    image_cache->room_for(neighbours, rank));
    log(fmt::format("preload: request id={} idx={} cache={:.0f}MB", id, chosen_index,
                    mib(image_cache->bytes)));
}

void App::on_preload_done(std::uint64_t id) {
    std::shared_ptr<DecodeResult> result = decode_service->take_result(id);
    if (!result) return;
    if (id == adopted_preload_id) {
        // Still awaited by a navigation newer than the picture on screen; otherwise it is an
        // ordinary preload again.
        if (adopted_request_id > shown_request_id && id == preload_request_id) {
            preload_path.clear();
            take_over_preload(result);
            return;
        }
        adopted_preload_id = 0;
        adopted_request_id = 0;
    }
    if (id != preload_request_id) {
        log(fmt::format("preload: stale id={} dropped", id));
        return;
    }
    preload_path.clear();

    if (result->over_budget) {
        skip_for_budget(*this, id, result->path);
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

    // Room comes from other images and farther neighbours only, so the chain never pushes out
    // what it has just preloaded and never goes round.
    const std::vector<std::string> neighbours = preload_neighbours();
    const auto rank = static_cast<std::size_t>(
        std::find(neighbours.begin(), neighbours.end(), result->path) - neighbours.begin());
    if (result->pixels->bytes > image_cache->room_for(neighbours, rank)) {
        skip_for_budget(*this, id, result->path);
        return;
    }

    double upload_ms = 0.0;
    std::shared_ptr<DecodedImage> image = upload_result(*result, &upload_ms);
    if (image) {
        image->still_for_animation = result->pixels->still_of_animation;
        std::uint64_t image_bytes = image->bytes;
        image_cache->insert(std::move(image), false);
        const std::uint64_t freed =
            image_cache->evict(neighbours, std::min(rank + 1, neighbours.size()));
        if (freed > 0) log(eviction_log_line(*image_cache, freed));
        log(fmt::format("preload: done id={} est={:.0f}MB upload_ms={:.1f} cache={:.0f}MB evicts={} {}",
                        id, mib(image_bytes), upload_ms, mib(image_cache->bytes),
                        image_cache->evictions, result->path));
    } else {
        log(fmt::format("preload: bitmap create failed id={}", id));
        mark_preload_failed(result->path);
    }
    request_preload();
}

std::vector<std::string> App::preload_neighbours() const {
    std::vector<std::string> paths;
    if (!file_list_ready || !file_list || current_index < 0) return paths;
    for (std::int32_t index : preload_candidates(current_index, nav_direction, file_list->files.size()))
        paths.push_back(file_list->files[static_cast<std::size_t>(index)]);
    return paths;
}

void App::mark_preload_failed(const std::string& path) {
    if (is_preload_failed(path)) return;
    if (failed_preloads.size() >= MAX_FAILED_PRELOADS) failed_preloads.erase(failed_preloads.begin());
    failed_preloads.push_back(path);
}

bool App::is_preload_failed(const std::string& path) const {
    return std::find(failed_preloads.begin(), failed_preloads.end(), path) != failed_preloads.end();
}
