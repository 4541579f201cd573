#pragma once
// A codec's rows into a picture as they arrive: copied, or scaled down by area averaging, so
// that nothing larger than the picture is held. The decode stops when it is cancelled.

#include <cstdint>
#include <vector>

#include "decode/decode_cancel.h"
#include "platform/imaging.h"

// A frame that only decodes whole may take at least this much, whatever the caller's limit:
// a thumbnail of an ordinary interlaced PNG must not fail for the thumbnail's small limit.
constexpr std::uint64_t MIN_WHOLE_FRAME_LIMIT = std::uint64_t{64} << 20;

// Decodes frame 0 of `decoder` at `input` (the frame size or a reduced size the codec offers)
// into `out`, sized here to `output` (file orientation). Returns 0 or a status;
// IMAGING_CANCELLED when `cancel` stopped it. With `damage`, a frame whose data breaks off
// (IMAGING_BAD_DATA) after some rows still makes a picture: those rows, the rest transparent;
// `damage` then receives the status and 0 is returned. Otherwise `damage` is set to 0.
std::int32_t decode_into_picture(const platform::ImageDecoder& decoder, platform::ImageSize input,
                                 platform::ImageSize output, std::uint64_t whole_frame_limit,
                                 const DecodeCancel* cancel, std::vector<std::uint8_t>* out,
                                 std::int32_t* damage = nullptr);
