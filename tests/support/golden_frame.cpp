#include "support/golden_frame.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

std::string reference_path(const std::string& name) {
    return std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/frames/" + name + ".png";
}

}  // namespace

FrameImage read_frame_png(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGRA;
    FrameImage frame{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    frame.bgra.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, frame.bgra.data(), 0, nullptr)) return {};
    return frame;
}

bool write_frame_png(const FrameImage& frame, const std::string& path) {
    // Frames are opaque: three channels are enough.
    std::vector<std::uint8_t> bgr;
    bgr.reserve(frame.bgra.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < frame.bgra.size(); i += 4)
        bgr.insert(bgr.end(), {frame.bgra[i], frame.bgra[i + 1], frame.bgra[i + 2]});
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_BGR;
    return png_image_write_to_file(&image, path.c_str(), 0, bgr.data(), 0, nullptr) != 0;
}

int frame_mismatch(const FrameImage& frame, const std::string& name, int tolerance) {
    const char* update = std::getenv("TAVREL_UPDATE_FRAMES");
    if (update && std::string_view(update) == "1") {
        return write_frame_png(frame, reference_path(name)) ? 0 : frame.width * frame.height;
    }
    const FrameImage reference = read_frame_png(reference_path(name));
    int differing = frame.width * frame.height;
    if (reference.width == frame.width && reference.height == frame.height) {
        differing = 0;
        for (std::size_t i = 0; i + 3 < frame.bgra.size(); i += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                if (std::abs(frame.bgra[i + c] - reference.bgra[i + c]) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    if (differing != 0) write_frame_png(frame, name + ".actual.png");
    return differing;
}
