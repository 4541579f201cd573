#pragma once
// Decoded pixels are turned from the colour space their file declares into the display's, on the
// decode threads, once they are no larger than the screen needs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/colour.h"

enum class ColourTarget {
    display,  // what the screen shows
    srgb,     // what other programs assume of pixels without a profile (the clipboard)
};

// The display's ICC profile; empty for sRGB, which is also the start. Any thread.
void set_display_colour_profile(std::vector<std::uint8_t> icc);

// Where the line about an unusable profile goes; called on the decoding thread. None at start.
using ColourLog = void (*)(std::string_view line);
void set_colour_log(ColourLog log);

// Converts premultiplied BGRA in place. Pixels of a file that declares nothing, or whose colours
// already are the target's, stay as they are; so do they when the profile cannot be used, which
// is logged with the path. Transforms are kept per (source, target) pair for later calls.
void convert_colours(const platform::ColourProfile& source, ColourTarget target,
                     std::string_view path, std::span<std::uint8_t> bgra);
