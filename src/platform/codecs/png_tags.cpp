#include "platform/codecs/png_tags.h"

#include <cstring>
#include <optional>

namespace platform::codecs {

namespace {

// gAMA and cHRM store their values times 100000.
constexpr double UNIT = 100000.0;
// libpng's bounds of a gAMA value: anything outside is a broken file, not a display.
constexpr std::uint32_t MIN_GAMMA = 16, MAX_GAMMA = 625000000;
constexpr std::uint8_t SRGB_INTENTS = 4;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// A colour in xy: both in 0..1 with y above 0, as light of any real colour is.
bool plausible_xy(std::uint32_t x, std::uint32_t y) { return y > 0 && x <= UNIT && y <= UNIT - x; }

std::optional<Chromaticities> chromaticities_of(Bytes chrm) {
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = be32(&chrm[i * 4]);
    for (int i = 0; i < 8; i += 2)
        if (!plausible_xy(v[i], v[i + 1])) return std::nullopt;
    return Chromaticities{v[0] / UNIT, v[1] / UNIT, v[2] / UNIT, v[3] / UNIT,
                          v[4] / UNIT, v[5] / UNIT, v[6] / UNIT, v[7] / UNIT};
}

bool is(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

}  // namespace

PngTags read_png_tags(Bytes file) {
    PngTags tags;
    bool srgb = false;
    std::optional<std::uint32_t> gamma;
    std::optional<Chromaticities> chromaticities;
    // The first usable one of each counts; none may follow the image data.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = be32(&file[at]);
        if (length > file.size() - at - 12) break;
        const std::uint8_t* type = &file[at + 4];
        const Bytes data = file.subspan(at + 8, length);
        if (is(type, "IDAT")) break;
        if (is(type, "eXIf") && tags.exif.empty()) tags.exif = data;
        if (is(type, "sRGB") && length == 1 && data[0] < SRGB_INTENTS) srgb = true;
        if (is(type, "gAMA") && length == 4 && !gamma) {
            const std::uint32_t value = be32(data.data());
            if (value >= MIN_GAMMA && value <= MAX_GAMMA) gamma = value;
        }
        if (is(type, "cHRM") && length == 32 && !chromaticities)
            chromaticities = chromaticities_of(data);
        at += 12 + length;
    }
    ColourProfile& colour = tags.colour;
    if (srgb) {
        colour.kind = ColourProfile::Kind::srgb;
    } else if (gamma || chromaticities) {
        colour.kind = ColourProfile::Kind::numbers;
        if (chromaticities) colour.chromaticities = *chromaticities;
        // gAMA stores the encoding exponent; light is the stored value to its inverse.
        if (gamma) {
            colour.curve = ToneCurve::power;
            colour.exponent = UNIT / *gamma;
        }
    }
    return tags;
}

}  // namespace platform::codecs
