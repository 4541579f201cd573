// Ctrl+C: the file decoded again at full size, turned as on screen, and put on the clipboard
// as pixels and as a file reference.

#include "platform/clipboard.h"

#include <fmt/format.h>

#include <new>

#include "app/app.h"
#include "decode/decode_image.h"
#include "decode/orientation.h"
#include "decode/ui_text.h"
#include "view/clipboard_dib.h"

namespace {

constexpr std::uint64_t CLIPBOARD_BYTE_LIMIT = 0x20000000;  // 512 MiB
constexpr std::uint32_t TOAST_MS = 1200;

// The pixels turned by `rotation` clockwise quarter turns; null when that fails.
std::shared_ptr<DecodedPixels> rotated(const DecodedPixels& pixels, std::int32_t rotation) {
    static constexpr std::uint32_t turns[] = {0, TRANSFORM_ROTATE_90, TRANSFORM_ROTATE_180,
                                              TRANSFORM_ROTATE_270};
    try {
        auto turned = std::make_shared<DecodedPixels>();
        flip_rotate(pixels.data, platform::ImageSize{pixels.width, pixels.height}, turns[rotation],
                    &turned->data);
        const bool quarter = rotation % 2 == 1;
        turned->width = quarter ? pixels.height : pixels.width;
        turned->height = quarter ? pixels.width : pixels.height;
        turned->stride = turned->width * 4;
        return turned;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void App::copy_to_clipboard() {
    if (!has_image || current_path.empty()) return;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    if (!factory) return;
    std::shared_ptr<DecodedPixels> pixels =
        decode_image(factory.get(), current_path, CLIPBOARD_BYTE_LIMIT, 0, 0, nullptr, nullptr,
                     ColourTarget::srgb);
    if (pixels && rotation >= 1 && rotation <= 3) {
        if (auto turned = rotated(*pixels, rotation)) pixels = std::move(turned);
    }

    platform::ClipboardContent content;
    if (pixels) content.dib = make_clipboard_dib(*pixels);
    content.path = current_path;
    const platform::ClipboardResult result = platform::set_clipboard(hwnd, std::move(content));
    if (result == platform::ClipboardResult::Unavailable) return;
    const bool placed = result == platform::ClipboardResult::Placed;
    log(fmt::format("copy: {} {}", placed ? "ok" : "failed", pixels ? "image+file" : "file"));
    if (!placed) return;
    toast_text = pick_ui_text("已复制", "Copied");
    platform::set_timer(hwnd, TIMER_TOAST, TOAST_MS);
    paint();
}
