#pragma once
// The still-image decoder: file -> DecodedPixels no larger than a box, already upright.
// Reentrant; every call gets the calling thread's factory. A null factory gives null.

#include <cstdint>
#include <memory>
#include <string>

#include "decode/colour_conversion.h"
#include "decode/decode_cancel.h"
#include "decode/decoded.h"
#include "platform/imaging.h"

// A box of 0 on either side means full resolution. `hr` and `over_budget` may be null; both are
// reset at entry. `over_budget` is set only when the pixels (or a frame that only decodes
// whole) would exceed `byte_limit`. Memory beyond the result stays near the box's size whatever
// the file claims. A failed allocation gives 0x8007000E; a decode stopped by `cancel` gives
// IMAGING_CANCELLED. Still pictures come out in the colours of `target`.
std::shared_ptr<DecodedPixels> decode_image(platform::ImagingFactory* factory,
                                            const std::string& path, std::uint64_t byte_limit,
                                            std::uint32_t box_width, std::uint32_t box_height,
                                            std::int32_t* hr, bool* over_budget,
                                            const DecodeCancel* cancel = nullptr,
                                            ColourTarget target = ColourTarget::display);

// The thumbnail thread's decoder: the embedded thumbnail, else a small decode. Null on failure.
std::shared_ptr<DecodedPixels> decode_thumbnail(platform::ImagingFactory* factory,
                                                const std::string& path, std::uint32_t size,
                                                const DecodeCancel* cancel = nullptr);

// The picture embedded in the file, only ever reduced to fit size x size; null when refused.
std::shared_ptr<DecodedPixels> decode_embedded_thumbnail(platform::ImagingFactory* factory,
                                                         const std::string& path,
                                                         std::uint32_t size,
                                                         const DecodeCancel* cancel = nullptr);

// The size to decode at so that the codec does most of the reduction towards the scaler's
// size: its strongest reduction that still covers `scaler`, `scaler` itself when the codec reduces
// to any size; the frame size when it cannot reduce.
platform::ImageSize reduce_by_source_transform(const platform::ImageDecoder& decoder,
                                               platform::ImageSize frame,
                                               platform::ImageSize scaler);

// The EXIF orientation 1..8 of an opened file; 1 for a missing, mistyped or out-of-range tag.
std::int32_t read_orientation(const platform::ImageDecoder& decoder);
