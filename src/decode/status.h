#pragma once
// The decoder's own status codes (the codecs' codes are in platform/imaging.h).

#include <cstdint>

constexpr std::int32_t STATUS_FILE_TOO_LARGE = static_cast<std::int32_t>(0x800700DF);
constexpr std::int32_t STATUS_OUT_OF_MEMORY = static_cast<std::int32_t>(0x8007000E);
