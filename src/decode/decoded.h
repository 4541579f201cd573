#pragma once
// The records that carry an image from the file to the screen.
//
// Pixel contract, the one format of every pixel buffer in the program: 32-bit premultiplied
// BGRA (bytes blue, green, red, alpha; colour already multiplied by alpha), rows top to bottom,
// each row exactly width * 4 bytes with no gaps. Canvases take these bytes unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas_bitmap.h"
#include "platform/system.h"

// Decoded pixels in main memory; made on a worker, never changed once handed over.
struct DecodedPixels {
    std::vector<std::uint8_t> data;  // first (or only) frame, stride * height bytes
    std::uint32_t width = 0;         // after scaling and orientation
    std::uint32_t height = 0;
    std::uint32_t stride = 0;  // always width * 4
    std::uint32_t full_width = 0;  // size at full resolution, after orientation
    std::uint32_t full_height = 0;
    std::int32_t orientation = 1;  // the EXIF orientation already applied to the pixels
    std::uint64_t bytes = 0;       // memory estimate: frames * width * height * 4
    std::vector<std::vector<std::uint8_t>> frames;  // frames 2..n of an animation, full canvases
    std::vector<std::uint32_t> delays_ms;           // one per frame, the first included
    // The first frame of an animation that could not be decoded whole (byte limit or damage).
    bool still_of_animation = false;
    // Not 0: the file's data broke off with this status; only the rows it gave are real, the
    // rest is transparent.
    std::int32_t damage = 0;
};

// The answer of one decode request.
struct DecodeResult {
    std::uint64_t id = 0;
    bool is_preload = false;
    std::string path;
    platform::FileIdentity identity;  // of the file as it was when the decode began
    bool failed = false;  // exactly when pixels is null
    bool over_budget = false;
    std::int32_t hr = 0;
    std::int64_t decode_us = 0;
    std::shared_ptr<DecodedPixels> pixels;
};

// The image as the canvas draws it; user-interface thread only.
struct DecodedImage {
    std::string path;                 // cache key
    platform::FileIdentity identity;  // the file's version the pixels came from
    // A preload's still of an animation that did not fit its smaller byte limit: shown on a
    // cache hit only until the current-image thread has decoded the animation.
    bool still_for_animation = false;
    platform::BitmapHandle bitmap;  // first (or only) frame; always present once published
    std::vector<platform::BitmapHandle> frame_bitmaps;  // all frames of an animation, or empty
    std::vector<std::uint32_t> delays_ms;
    // Logical size: the full size of a decoded image, the decoded size of a thumbnail.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;  // cost in the cache budgets
    bool damaged = false;     // only part of the file could be read
};
