#pragma once
// An animation (GIF, WebP, JPEG XL) -> every frame composed on the logical screen, with its
// display time.

#include <cstdint>
#include <memory>

#include "decode/decode_cancel.h"
#include "decode/decoded.h"
#include "platform/imaging.h"

// Largest byte limit decode_image hands over.
constexpr std::uint64_t MAX_ANIMATION_BYTES = 0x10000000;
// Narrower boxes (thumbnails) get the first frame as a still.
constexpr std::uint32_t MIN_ANIMATION_BOX_WIDTH = 160;

// Null when the canvas is unusable, all `frame_count` canvases would exceed `byte_limit`, the first
// frame cannot be decoded or memory runs out: the caller then decodes the first frame as a still.
// A damaged later frame ends the animation with the frames before it. `cancel` is heard
// between frames and gives null.
std::shared_ptr<DecodedPixels> decode_animation(const platform::ImageDecoder& decoder,
                                                std::uint32_t frame_count,
                                                std::uint64_t byte_limit,
                                                const DecodeCancel* cancel = nullptr);
