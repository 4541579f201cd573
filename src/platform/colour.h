#pragma once
// Colour seam: the colour space an image file declares for its pixels, and conversions from one
// colour space to another. Implemented by platform/lcms (Little CMS 2).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// CIE xy of the white point and of the three primaries.
struct Chromaticities {
    double white_x = 0.3127, white_y = 0.3290;
    double red_x = 0.64, red_y = 0.33;
    double green_x = 0.30, green_y = 0.60;
    double blue_x = 0.15, blue_y = 0.06;
    bool operator==(const Chromaticities&) const = default;
};

// How the stored values encode light.
enum class ToneCurve : std::uint8_t { srgb, bt709, power };

// What a file says about the colours of its pixels. A file that says nothing has kind none.
struct ColourProfile {
    enum class Kind : std::uint8_t { none, srgb, icc, numbers };
    Kind kind = Kind::none;
    std::vector<std::uint8_t> icc;  // kind icc: the embedded ICC profile
    // kind numbers (PNG gAMA/cHRM, HEIF nclx): light = stored ^ exponent for a power curve.
    Chromaticities chromaticities;
    ToneCurve curve = ToneCurve::srgb;
    double exponent = 1.0;
    bool operator==(const ColourProfile&) const = default;
};

struct ColourTransform;
struct ColourTransformDeleter {
    void operator()(ColourTransform* transform) const;
};
using ColourTransformPtr = std::unique_ptr<ColourTransform, ColourTransformDeleter>;

// From `source` to `target` (kind none counts as sRGB). Null when either cannot be parsed or
// they do not convert into each other (a CMYK profile for RGB pixels).
ColourTransformPtr create_colour_transform(const ColourProfile& source,
                                           const ColourProfile& target);

// Converts premultiplied BGRA pixels in place; alpha is kept. Several threads may use one
// transform at the same time.
void apply_colour_transform(const ColourTransform& transform, std::span<std::uint8_t> bgra);

}  // namespace platform
