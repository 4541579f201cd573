// Device bitmaps: the pixels stay in memory and become a Direct2D bitmap of the target that
// draws them, made again after the target's device objects were (a lost device, a new target).

#include "platform/d2d/d2d_objects.h"

#include <cmath>
#include <cstring>
#include <new>

namespace platform {

namespace {

// Direct2D's guaranteed bitmap size on every feature level.
constexpr std::uint32_t MAX_SIDE = 16384;

ID2D1Bitmap* device_bitmap(CanvasTarget& target, d2d::BitmapLevel& level) {
    if (level.device && level.generation == target.generation) return level.device.get();
    const D2D1_BITMAP_PROPERTIES properties = D2D1::BitmapProperties(
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f, 96.0f);
    if (FAILED(target.target->CreateBitmap(D2D1::SizeU(level.width, level.height), level.pixels,
                                           level.stride, properties, level.device.put())))
        return nullptr;
    level.generation = target.generation;
    return level.device.get();
}

// Each output pixel is the mean of a 2 x 2 block (the last row or column repeats at odd sizes).
d2d::BitmapLevel halved(const d2d::BitmapLevel& source) {
    d2d::BitmapLevel level;
    level.width = std::max(1u, source.width / 2);
    level.height = std::max(1u, source.height / 2);
    level.stride = level.width * 4;
    level.copy.resize(std::size_t{level.stride} * level.height);
    for (std::uint32_t y = 0; y < level.height; ++y) {
        const std::uint8_t* row0 = source.pixels + std::size_t{std::min(2 * y, source.height - 1)} * source.stride;
        const std::uint8_t* row1 = source.pixels + std::size_t{std::min(2 * y + 1, source.height - 1)} * source.stride;
        for (std::uint32_t x = 0; x < level.width; ++x) {
            const std::uint32_t x0 = std::min(2 * x, source.width - 1) * 4;
            const std::uint32_t x1 = std::min(2 * x + 1, source.width - 1) * 4;
            for (std::uint32_t c = 0; c < 4; ++c)
                level.copy[std::size_t{y} * level.stride + x * 4 + c] = static_cast<std::uint8_t>(
                    (row0[x0 + c] + row0[x1 + c] + row1[x0 + c] + row1[x1 + c] + 2) / 4);
        }
    }
    level.pixels = level.copy.data();
    return level;
}

// The smallest level still at least as wide and high as it is drawn.
d2d::BitmapLevel& level_for(DeviceBitmap& bitmap, float drawn_width, float drawn_height) {
    d2d::BitmapLevel* level = &bitmap.full;
    std::size_t index = 0;
    while (level->width / 2 >= drawn_width && level->height / 2 >= drawn_height &&
           level->width > 1 && level->height > 1) {
        if (index == bitmap.reduced.size()) bitmap.reduced.push_back(halved(*level));
        level = &bitmap.reduced[index++];
    }
    return *level;
}

bool whole(float value) { return std::fabs(value - std::round(value)) < 1e-3f; }

// Whether the level's pixels land one to one on screen pixels: a unit scale, quarter turns at
// most, and a whole-pixel offset. Then nearest sampling is an exact copy, where linear sampling
// may blend neighbours over rounding in the texture coordinates.
bool lands_on_pixels(const D2D1_MATRIX_3X2_F& m, const d2d::BitmapLevel& level, RectF dest) {
    const float sx = (dest.right - dest.left) / static_cast<float>(level.width);
    const float sy = (dest.bottom - dest.top) / static_cast<float>(level.height);
    const float a = sx * m._11, b = sx * m._12, c = sy * m._21, d = sy * m._22;
    const bool straight = std::fabs(b) < 1e-4f && std::fabs(c) < 1e-4f &&
                          std::fabs(std::fabs(a) - 1.0f) < 1e-4f &&
                          std::fabs(std::fabs(d) - 1.0f) < 1e-4f;
    const bool turned = std::fabs(a) < 1e-4f && std::fabs(d) < 1e-4f &&
                        std::fabs(std::fabs(b) - 1.0f) < 1e-4f &&
                        std::fabs(std::fabs(c) - 1.0f) < 1e-4f;
    return (straight || turned) && whole(dest.left * m._11 + dest.top * m._21 + m._31) &&
           whole(dest.left * m._12 + dest.top * m._22 + m._32);
}

}  // namespace

BitmapHandle create_device_bitmap(const std::uint8_t* pixels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t stride,
                                  std::shared_ptr<const void> owner) {
    if (pixels == nullptr || width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE ||
        stride < width * 4)
        return nullptr;
    auto bitmap = std::make_shared<DeviceBitmap>();
    d2d::BitmapLevel& full = bitmap->full;
    full.width = width;
    full.height = height;
    if (owner) {
        bitmap->owner = std::move(owner);
        full.pixels = pixels;
        full.stride = stride;
        return bitmap;
    }
    const std::size_t row = std::size_t{width} * 4;
    try {
        full.copy.resize(row * height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(&full.copy[y * row], pixels + std::size_t{y} * stride, row);
    full.pixels = full.copy.data();
    full.stride = static_cast<std::uint32_t>(row);
    return bitmap;
}

void release_device_copy(DeviceBitmap& bitmap) {
    bitmap.full.device.reset();
    for (d2d::BitmapLevel& level : bitmap.reduced) level.device.reset();
}

std::uint32_t bitmap_width(const DeviceBitmap& bitmap) { return bitmap.full.width; }
std::uint32_t bitmap_height(const DeviceBitmap& bitmap) { return bitmap.full.height; }

CanvasPixels bitmap_pixels(const DeviceBitmap& bitmap) {
    return {bitmap.full.pixels, bitmap.full.width, bitmap.full.height, bitmap.full.stride};
}

void draw_bitmap(CanvasTarget& target, const DeviceBitmap& bitmap, RectF dest, float opacity,
                 Sampling sampling) {
    if (!target.target) return;
    // Device bitmaps and reduced levels are caches of the pixels, not part of the image's value.
    auto& source = const_cast<DeviceBitmap&>(bitmap);
    d2d::BitmapLevel* level = &source.full;
    D2D1_MATRIX_3X2_F m;
    target.target->GetTransform(&m);
    if (sampling == Sampling::high_quality) {
        // The lengths of the bitmap's own axes on the screen, whatever the rotation.
        const float drawn_width = std::fabs(dest.right - dest.left) * std::hypot(m._11, m._12);
        const float drawn_height = std::fabs(dest.bottom - dest.top) * std::hypot(m._21, m._22);
        try {
            level = &level_for(source, drawn_width, drawn_height);
        } catch (const std::bad_alloc&) {
            level = &source.full;
        }
    }
    ID2D1Bitmap* device = device_bitmap(target, *level);
    if (device)
        target.target->DrawBitmap(device, d2d::rect(dest), opacity,
                                  lands_on_pixels(m, *level, dest)
                                      ? D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                      : D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                                  nullptr);
}

}  // namespace platform
