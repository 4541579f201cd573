// The App's side of the thumbnail service: which cell to fill next, and what to do with answers.

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "decode/decoded.h"
#include "folder/folder_scanner.h"
#include "pipeline/bitmap_cache.h"
#include "pipeline/thumb_service.h"
#include "platform/system.h"
#include "render/renderer.h"

namespace {

// Thumbnails fill a box of the strip's cell height, in device-independent pixels.
constexpr float THUMB_BOX_DIP = 68.0f;

}  // namespace

void App::request_thumbnail() {
    if (!filmstrip.visible || !file_list_ready || !file_list || current_index < 0 ||
        file_list->files.empty())
        return;
    // Both exist once start-up has made them; an App without them shows no thumbnails.
    if (!thumb_service || !thumb_cache) return;
    const auto size = static_cast<std::int32_t>(dpi_scale() * THUMB_BOX_DIP);

    // The visible slots and one more on each side, from the current file outward (the next side
    // first at each distance): the cells nearest the eye fill first.
    const std::vector<std::string>& files = file_list->files;
    const std::int64_t first = std::max<std::int64_t>(std::int64_t{filmstrip.start} - 1, 0);
    const std::int64_t last =
        std::min<std::int64_t>(std::int64_t{filmstrip.start} + filmstrip.slots,
                               static_cast<std::int64_t>(files.size()) - 1);
    const std::int64_t centre = current_index;
    const std::int64_t reach = std::max(centre - first, last - centre);
    for (std::int64_t k = 0; k <= 2 * reach; ++k) {
        const std::int64_t i = centre + (k % 2 == 1 ? (k + 1) / 2 : -(k / 2));
        if (i < first || i > last) continue;
        const std::string& path = files[static_cast<std::size_t>(i)];
        if (thumb_cache->contains(path, platform::file_identity(path))) continue;
        if (std::find(failed_thumbs.begin(), failed_thumbs.end(), path) != failed_thumbs.end())
            continue;
        thumb_generation += 1;
        thumb_service->request(thumb_generation, path, size);
        log(fmt::format("thumb: request gen={} idx={}", thumb_generation, i));
        return;
    }
}

void App::on_thumb_done(std::uint64_t generation) {
    const std::shared_ptr<ThumbResult> result = thumb_service->take_result(generation);
    if (!result) return;
    if (generation != thumb_generation) {
        log(fmt::format("thumb: stale gen={} ignored", generation));
        return;
    }
    if (result->failed) {
        if (failed_thumbs.size() >= MAX_FAILED_THUMBS) failed_thumbs.erase(failed_thumbs.begin());
        failed_thumbs.push_back(result->path);
        log(fmt::format("thumb: failed gen={} {}", generation, result->path));
        request_thumbnail();
        return;
    }

    const DecodedPixels& pixels = *result->pixels;
    auto image = std::make_shared<DecodedImage>();
    image->path = result->path;
    image->identity = result->identity;
    image->width = pixels.width;
    image->height = pixels.height;
    image->bytes = pixels.bytes;
    // A buffer shorter than its rows would make the upload read past its end.
    if (renderer && pixels.data.size() >= std::uint64_t{pixels.stride} * pixels.height) {
        // The pixels never change once handed over: the bitmap may share them.
        image->bitmap = renderer->create_bitmap(pixels.width, pixels.height, pixels.data.data(),
                                                pixels.stride, result->pixels);
    }
    if (!image->bitmap) {
        // Asking again would only pick the same file and fail the same way (a renderer without
        // a target fails every upload); the next image shown or strip shown tries again.
        log(fmt::format("thumb: bitmap failed gen={}", generation));
        return;
    }

    const std::uint64_t image_bytes = image->bytes;
    thumb_cache->insert(std::move(image), false);
    const std::uint64_t freed = thumb_cache->evict();
    log(fmt::format("thumb: done gen={} {} est={:.0f}KB cache={:.1f}MB evicts={}", generation,
                    file_name_of(result->path), static_cast<double>(image_bytes) / 1024.0,
                    static_cast<double>(thumb_cache->bytes) / 1048576.0, thumb_cache->evictions));
    if (freed > 0) log(fmt::format("thumb: evict {:.0f}KB", static_cast<double>(freed) / 1024.0));
    paint();
    request_thumbnail();
}
