// Navigation and the current-image pipeline: request ids, stale and interim results, uploads,
// committing an image to the screen, and the full-resolution detail decode.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "decode/decoded.h"
#include "decode/ui_text.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/decode_service.h"
#include "platform/canvas.h"
#include "platform/system.h"
#include "render/renderer.h"

namespace {

constexpr std::int32_t STATUS_UPLOAD_FAILED = static_cast<std::int32_t>(0x80004005);  // E_FAIL

double ms_since(std::int64_t start_us) {
    return static_cast<double>(platform::now_us() - start_us) / 1000.0;
}

const char* direction_word(std::int32_t nav_direction) {
    return nav_direction > 0 ? "next" : "prev";
}

// A frame buffer shorter than its rows would make the upload read past its end.
bool holds_rows(const std::vector<std::uint8_t>& data, const DecodedPixels& pixels) {
    return data.size() >= static_cast<std::uint64_t>(pixels.stride) * pixels.height;
}

}  // namespace

void App::step(std::int32_t delta) {
    if (!file_list_ready || !file_list || file_list->files.empty()) {
        pending_step += delta;
        return;
    }
    // Continue from the entry last asked for, so key repeat moves faster than files decode.
    const std::int32_t base = pending_index >= 0   ? pending_index
                              : current_index >= 0 ? current_index
                                                   : file_list->index;
    if (base < 0) return;
    const std::int64_t target = static_cast<std::int64_t>(base) + delta;
    if (target < 0 || target >= static_cast<std::int64_t>(file_list->files.size())) return;
    nav_direction = delta;
    go_to(file_list->files[static_cast<std::size_t>(target)], static_cast<std::int32_t>(target));
}

void App::go_to_end(bool last) {
    if (!file_list_ready || !file_list || file_list->files.empty()) return;
    const auto target = last ? static_cast<std::int32_t>(file_list->files.size()) - 1 : 0;
    const std::int32_t base = pending_index >= 0 ? pending_index : current_index;
    if (target == base) return;
    nav_direction = last ? 1 : -1;
    go_to(file_list->files[static_cast<std::size_t>(target)], target);
}

void App::go_to(const std::string& path, std::int32_t index) {
    // A file rewritten or replaced since it was cached is a miss.
    std::shared_ptr<DecodedImage> cached = image_cache->lookup(path, platform::file_identity(path));
    if (!cached) {
        log(fmt::format("cache: miss {}", path));
        // A preload of this file that has started is awaited; one still waiting is withdrawn
        // so the current-image thread decodes the file instead.
        if (!preload_path.empty() && preload_path == path) {
            if (!decode_service->withdraw_preload(preload_request_id)) {
                adopt_preload(index);
                return;
            }
            preload_path.clear();
        }
        request_decode(path, index, true);
        return;
    }
    log(fmt::format("cache: hit {}", path));
    nav_timing = true;
    nav_start_us = platform::now_us();
    ++last_request_id;
    current_request_id = last_request_id;
    // Outstanding decodes now have ids below shown_request_id and are dropped on arrival.
    requested_indices.clear();
    const bool animation_to_come = cached->still_for_animation;
    show_image(std::move(cached), index, true, current_request_id, false);
    // The still stands in while the current-image thread, with its larger limit, decodes the
    // animation; its result replaces the still on screen and in the cache.
    if (animation_to_come) request_decode(path, index, false);
}

void App::request_decode(const std::string& path, std::int32_t index, bool timed) {
    pending_index = index;
    ++last_request_id;
    current_request_id = last_request_id;
    const std::uint64_t id = current_request_id;
    detail_request_id = 0;  // a detail in flight now answers as an ordinary stale result
    nav_start_us = platform::now_us();
    nav_timing = timed;
    decode_service->request_current(id, path, static_cast<std::uint32_t>(std::max(decode_box_w, 0)),
                                    static_cast<std::uint32_t>(std::max(decode_box_h, 0)));
    requested_indices[id] = index;
    log(fmt::format("decode: request id={} idx={}", id, index));
}

void App::adopt_preload(std::int32_t index) {
    pending_index = index;
    ++last_request_id;
    current_request_id = last_request_id;
    detail_request_id = 0;
    nav_start_us = platform::now_us();
    nav_timing = true;
    adopted_preload_id = preload_request_id;
    adopted_request_id = current_request_id;
    requested_indices[current_request_id] = index;
    log(fmt::format("decode: request id={} idx={} (preload id={} taken over)", current_request_id,
                    index, preload_request_id));
}

void App::take_over_preload(const std::shared_ptr<DecodeResult>& result) {
    const std::uint64_t id = adopted_request_id;
    adopted_preload_id = 0;
    adopted_request_id = 0;
    // Refused under the preload's byte limit (the current-image thread has a larger one), or
    // decoded from a version of the file that has since been replaced, as a cache lookup would
    // tell: the file is decoded again.
    if (result->over_budget || result->identity != platform::file_identity(result->path)) {
        requested_indices.erase(id);
        if (id == current_request_id) {
            const std::int64_t started_us = nav_start_us;
            request_decode(result->path, pending_index, true);
            nav_start_us = started_us;
        }
        return;
    }
    result->id = id;
    result->is_preload = false;
    const bool newest = id == current_request_id;
    const std::int32_t index = pending_index;
    on_decode_result(id, result);
    // As with a cached still: the current-image thread, with its larger limit, decodes the
    // animation.
    if (newest && shown_request_id == id && result->pixels && result->pixels->still_of_animation)
        request_decode(result->path, index, false);
}

void App::on_decode_done(std::uint64_t id) {
    std::shared_ptr<DecodeResult> result = decode_service->take_result(id);
    if (!result) return;
    on_decode_result(id, result);
}

void App::on_decode_result(std::uint64_t id, const std::shared_ptr<DecodeResult>& result) {
    if (detail_request_id != 0 && detail_request_id == id) {
        on_detail_done(result);
        return;
    }

    std::int32_t index = -1;
    if (auto found = requested_indices.find(id); found != requested_indices.end()) {
        index = found->second;
        // Older requests can no longer be answered usefully.
        requested_indices.erase(requested_indices.begin(), std::next(found));
    }

    if (id < shown_request_id) {
        log(fmt::format("decode: stale id={} ignored (newer image on screen)", id));
        return;
    }

    if (id == current_request_id) {
        const std::int32_t requested = pending_index;
        pending_index = -1;
        const auto decode_us =
            static_cast<std::uint64_t>(std::max<std::int64_t>(result->decode_us, 0));
        if (result->failed) {
            if (requested >= 0) current_index = requested;
            show_failure(result->path, result->hr, decode_us);
            if (nav_timing) {
                nav_timing = false;
                log(fmt::format("nav: {} idx={} id={} total_ms={:.1f} (failed)",
                                direction_word(nav_direction), current_index, id,
                                ms_since(nav_start_us)));
            }
            request_preload();
            return;
        }
        double upload_ms = 0.0;
        std::shared_ptr<DecodedImage> image = upload_result(*result, &upload_ms);
        if (!image) {
            if (requested >= 0) current_index = requested;
            nav_timing = false;
            show_failure(result->path, STATUS_UPLOAD_FAILED, decode_us);
            return;
        }
        const DecodedPixels& pixels = *result->pixels;
        // Shown as far as it could be read, and logged as the failure it is.
        if (pixels.damage != 0) log(failure_log_line(result->path, pixels.damage, decode_us));
        log(fmt::format("decode_ms={:.1f} {}x{} (full {}x{}) orient={} {} upload_ms={:.1f}",
                        static_cast<double>(result->decode_us) / 1000.0, pixels.width,
                        pixels.height, pixels.full_width, pixels.full_height, pixels.orientation,
                        result->path, upload_ms));
        show_image(std::move(image), requested, nav_timing, id, false);
        return;
    }

    // An older request, not older than the image on screen: show it while the newest decodes.
    if (!result->failed && id > shown_request_id && index >= 0) {
        if (std::shared_ptr<DecodedImage> image = upload_result(*result)) {
            log(fmt::format("decode: interim id={} idx={} shown", id, index));
            show_image(std::move(image), index, false, id, true);
            return;
        }
    }
    log(fmt::format("decode: stale id={} ignored", id));
}

void App::on_detail_done(const std::shared_ptr<DecodeResult>& result) {
    detail_request_id = 0;
    const bool on_screen = result->path == current_path;
    if (result->failed && on_screen) detail_failed_path = result->path;
    if (!result->failed && on_screen && current_image &&
        result->identity != current_image->identity) {
        // The file changed since the picture on screen was decoded: its pixels would be
        // stretched into the old picture's frame. Show the new picture instead.
        log(fmt::format("detail: unavailable hr=0x00000000 {}", result->path));
        request_decode(current_path, current_index, false);
        return;
    }
    if (!result->failed && on_screen && current_image) {
        double upload_ms = 0.0;
        std::shared_ptr<DecodedImage> image = upload_result(*result, &upload_ms);
        if (!image) {
            detail_failed_path = result->path;
            return;
        }
        detail_image = std::move(image);
        log(fmt::format("detail: done decode_ms={:.1f} upload_ms={:.1f}",
                        static_cast<double>(result->decode_us) / 1000.0, upload_ms));
        paint();
        return;
    }
    log(fmt::format("detail: unavailable hr=0x{:08X} {}", static_cast<std::uint32_t>(result->hr),
                    result->path));
}

std::shared_ptr<DecodedImage> App::upload_result(const DecodeResult& result, double* upload_ms) {
    if (!result.pixels) return nullptr;
    const DecodedPixels& pixels = *result.pixels;
    auto image = std::make_shared<DecodedImage>();
    image->path = result.path;
    image->identity = result.identity;
    image->width = pixels.full_width;
    image->height = pixels.full_height;
    image->bytes = pixels.bytes;
    image->damaged = pixels.damage != 0;

    const std::int64_t t0 = platform::now_us();
    if (holds_rows(pixels.data, pixels)) {
        // Decoded pixels never change once handed over: the bitmap shares them, no copy.
        image->bitmap = renderer->create_bitmap(pixels.width, pixels.height, pixels.data.data(),
                                                pixels.stride, result.pixels);
    }
    if (image->bitmap && !pixels.frames.empty()) {
        image->frame_bitmaps.push_back(image->bitmap);
        for (const std::vector<std::uint8_t>& frame : pixels.frames) {
            platform::BitmapHandle bitmap;
            if (holds_rows(frame, pixels)) {
                bitmap = renderer->create_bitmap(pixels.width, pixels.height, frame.data(),
                                                 pixels.stride, result.pixels);
            }
            if (!bitmap) break;
            image->frame_bitmaps.push_back(std::move(bitmap));
        }
        image->delays_ms = pixels.delays_ms;
        // A missing frame turns the animation into a still of its first frame.
        if (image->frame_bitmaps.size() != image->delays_ms.size()) {
            image->frame_bitmaps.clear();
            image->delays_ms.clear();
        }
    }
    if (upload_ms) *upload_ms = ms_since(t0);
    if (!image->bitmap) return nullptr;
    return image;
}

void App::show_image(std::shared_ptr<DecodedImage> image, std::int32_t index, bool timed,
                     std::uint64_t id, bool interim) {
    shown_request_id = std::max(shown_request_id, id);

    set_current_path(image->path);
    current_image = std::move(image);
    rotation = 0;
    detail_image = nullptr;
    detail_failed_path.clear();
    detail_request_id = 0;
    has_image = true;
    has_error = false;
    error_text.clear();

    if (index >= 0) current_index = index;
    if (file_list && current_index < 0) current_index = file_list->index;
    if (!interim) pending_index = -1;

    // Exactly one entry, the image on screen, is protected from eviction; its neighbours go
    // last, the farthest first.
    image_cache->unpin_all();
    image_cache->insert(current_image, true);
    if (const std::uint64_t freed = image_cache->evict(preload_neighbours()); freed > 0)
        log(eviction_log_line(*image_cache, freed));

    if (!first_render_logged) {
        first_render_logged = true;
        log(fmt::format("first_render_ms={:.1f}", elapsed_ms()));
    }

    fit_to_window();
    start_animation();

    const std::int64_t t0 = platform::now_us();
    paint();
    const double render_ms = ms_since(t0);

    if (timed) {
        nav_timing = false;
        log(fmt::format("nav: {} idx={} id={} total_ms={:.1f} render_ms={:.1f}",
                        direction_word(nav_direction), current_index, id, ms_since(nav_start_us),
                        render_ms));
    }

    request_preload();
    request_thumbnail();
}

void App::request_detail() {
    if (!has_image || !current_image || !current_image->bitmap) return;
    if (detail_image) return;
    if (current_image->frame_bitmaps.size() > 1) return;  // animations are never re-decoded
    if (detail_failed_path == current_path) return;
    if (detail_request_id != 0) return;
    if (pending_index >= 0) return;
    const auto bitmap_w = static_cast<float>(platform::bitmap_width(*current_image->bitmap));
    const auto full_w = static_cast<float>(current_image->width);
    if (!(bitmap_w < full_w && bitmap_w + 0.5f < full_w * scale)) return;

    ++last_request_id;
    detail_request_id = last_request_id;
    decode_service->request_current(detail_request_id, current_path, 0, 0);
    log(fmt::format("detail: request id={} {}", detail_request_id, current_path));
}
