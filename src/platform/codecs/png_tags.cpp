#include "platform/codecs/png_tags.h"

#include <optional>

#include "platform/codecs/png_chunks.h"

namespace platform::codecs {

namespace {

// gAMA and cHRM store their values times 100000.
constexpr double UNIT = 100000.0;
// libpng's bounds of a gAMA value: anything outside is a broken file, not a display.
constexpr std::uint32_t MIN_GAMMA = 16, MAX_GAMMA = 625000000;
constexpr std::uint8_t SRGB_INTENTS = 4;

// A colour in xy: both in 0..1 with y above 0, as light of any real colour is.
bool plausible_xy(std::uint32_t x, std::uint32_t y) { return y > 0 && x <= UNIT && y <= UNIT - x; }

std::optional<Chromaticities> chromaticities_of(Bytes chrm) {
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = read_be32(&chrm[i * 4]);
    for (int i = 0; i < 8; i += 2)
        if (!plausible_xy(v[i], v[i + 1])) return std::nullopt;
    return Chromaticities{v[0] / UNIT, v[1] / UNIT, v[2] / UNIT, v[3] / UNIT,
                          v[4] / UNIT, v[5] / UNIT, v[6] / UNIT, v[7] / UNIT};
}

}  // namespace

PngTags read_png_tags(Bytes file) {
    PngTags tags;
    bool srgb = false;
    std::optional<std::uint32_t> gamma;
    std::optional<Chromaticities> chromaticities;
    // The first usable one of each counts; none may follow the image data.
    for (auto chunk = png_chunk_at(file, 8); chunk && !chunk->is("IDAT");
         chunk = png_chunk_at(file, chunk->next)) {
        const Bytes data = chunk->data;
        if (chunk->is("eXIf") && tags.exif.empty()) tags.exif = data;
        if (chunk->is("sRGB") && data.size() == 1 && data[0] < SRGB_INTENTS) srgb = true;
        if (chunk->is("gAMA") && data.size() == 4 && !gamma) {
            const std::uint32_t value = read_be32(data.data());
            if (value >= MIN_GAMMA && value <= MAX_GAMMA) gamma = value;
        }
        if (chunk->is("cHRM") && data.size() == 32 && !chromaticities)
            chromaticities = chromaticities_of(data);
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
