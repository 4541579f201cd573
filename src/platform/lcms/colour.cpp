// Colour conversions through Little CMS 2. Profiles live only while a transform is made; the
// transform keeps what it needs.

#include "platform/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Steps of the table from light back to stored values: fine enough near black that a pure
// power curve of 1/2.2 moves by about a level per step there, as in Little CMS's own tables.
constexpr int LIGHT_STEPS = 16384;

// Two RGB matrix/shaper profiles (those of phones, cameras, most displays and every profile
// made from numbers) convert through three curves, one matrix and three inverse curves. Little
// CMS does the same but through per-pixel dispatch that costs several times more, which the
// first picture would wait for.
struct MatrixShaper {
    float to_light[3][256];  // per channel R, G, B
    float matrix[3][3];      // source light to target light
    std::uint8_t to_stored[3][LIGHT_STEPS + 1];
};

}  // namespace

struct ColourTransform {
    cmsHTRANSFORM handle = nullptr;
    std::unique_ptr<MatrixShaper> matrix_shaper;  // when both profiles are matrix/shaper RGB
    ~ColourTransform() {
        if (handle) cmsDeleteTransform(handle);
    }
};

void ColourTransformDeleter::operator()(ColourTransform* transform) const { delete transform; }

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

struct CurveFreer {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveFreer>;

// IEC 61966-2-1 and ITU-R BT.709 as ICC parametric curves of type 4:
// Y = (aX + b)^g for X >= d, else cX.
constexpr cmsFloat64Number SRGB_CURVE[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
constexpr cmsFloat64Number BT709_CURVE[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};

CurvePtr make_curve(const ColourProfile& profile) {
    switch (profile.curve) {
        case ToneCurve::srgb:
            return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, SRGB_CURVE));
        case ToneCurve::bt709:
            return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, BT709_CURVE));
        case ToneCurve::power:
            break;
    }
    if (!(profile.exponent > 0.0 && profile.exponent <= 10.0)) return nullptr;
    return CurvePtr(cmsBuildGamma(nullptr, profile.exponent));
}

ProfilePtr profile_from_numbers(const ColourProfile& profile) {
    const Chromaticities& c = profile.chromaticities;
    for (const double y : {c.white_y, c.red_y, c.green_y, c.blue_y})
        if (!(y > 0.0 && y <= 1.0)) return nullptr;
    const CurvePtr curve = make_curve(profile);
    if (!curve) return nullptr;
    const cmsCIExyY white{c.white_x, c.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    return ProfilePtr(cmsCreateRGBProfile(&white, &primaries, curves));
}

ProfilePtr open_profile(const ColourProfile& profile) {
    switch (profile.kind) {
        case ColourProfile::Kind::none:
        case ColourProfile::Kind::srgb:
            return ProfilePtr(cmsCreate_sRGBProfile());
        case ColourProfile::Kind::icc:
            if (profile.icc.empty()) return nullptr;
            return ProfilePtr(cmsOpenProfileFromMem(
                profile.icc.data(), static_cast<cmsUInt32Number>(profile.icc.size())));
        case ColourProfile::Kind::numbers:
            return profile_from_numbers(profile);
    }
    return nullptr;
}

// The pixel layout lcms reads: blue, green, red and alpha for an RGB profile; a grey profile
// reads the blue byte (the codecs spread grey over all three) and skips the other three.
cmsUInt32Number pixel_format(void* profile) {
    switch (cmsGetColorSpace(profile)) {
        case cmsSigRgbData:
            return TYPE_BGRA_8;
        case cmsSigGrayData:
            return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
        default:
            return 0;
    }
}

// Alpha is left alone by the transform (no cmsFLAGS_COPY_ALPHA, in place), so colour is
// converted straight and premultiplied again afterwards.
// True when any pixel is not opaque.
bool unpremultiply(std::span<std::uint8_t> bgra) {
    bool any = false;
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const unsigned a = bgra[i + 3];
        if (a == 255) continue;
        any = true;
        if (a == 0) continue;
        for (int c = 0; c < 3; ++c) {
            const unsigned v = (bgra[i + c] * 255u + a / 2) / a;
            bgra[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    }
    return any;
}

// Also clears transparent pixels, whose black the transform may have moved.
void premultiply(std::span<std::uint8_t> bgra) {
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const unsigned a = bgra[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c)
            bgra[i + c] = static_cast<std::uint8_t>((bgra[i + c] * a + 127) / 255);
    }
}

constexpr cmsTagSignature COLORANT_TAGS[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                               cmsSigBlueColorantTag};
constexpr cmsTagSignature CURVE_TAGS[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

bool is_rgb_matrix_shaper(void* profile) {
    return cmsGetColorSpace(profile) == cmsSigRgbData && cmsIsMatrixShaper(profile);
}

// Columns: the XYZ (D50) of each primary at full strength.
bool read_colorants(void* profile, double m[3][3]) {
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, COLORANT_TAGS[c]));
        if (!xyz) return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

bool invert(const double m[3][3], double inverse[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(det > 1e-12 || det < -1e-12)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return true;
}

// The stored value of each light step, rounded as the inverse curve would round it: the count
// of stored values whose upper midpoint lies at or below that light. 255 evaluations of the
// curve instead of one per step, since pow is slow in some C libraries (mingw-w64's). False
// for a curve that does not rise, which only Little CMS's own inversion handles.
bool fill_to_stored(const cmsToneCurve* curve, std::uint8_t to_stored[LIGHT_STEPS + 1]) {
    float midpoint[255];
    for (int v = 0; v < 255; ++v) {
        midpoint[v] = cmsEvalToneCurveFloat(curve, (static_cast<float>(v) + 0.5f) / 255.0f);
        if (v > 0 && midpoint[v] < midpoint[v - 1]) return false;
    }
    int stored = 0;
    for (int i = 0; i <= LIGHT_STEPS; ++i) {
        const float light = static_cast<float>(i) / LIGHT_STEPS;
        while (stored < 255 && midpoint[stored] <= light) ++stored;
        to_stored[i] = static_cast<std::uint8_t>(stored);
    }
    return true;
}

std::unique_ptr<MatrixShaper> make_matrix_shaper(void* from, void* to) {
    if (!is_rgb_matrix_shaper(from) || !is_rgb_matrix_shaper(to)) return nullptr;
    double source[3][3], target[3][3], target_inverse[3][3];
    if (!read_colorants(from, source) || !read_colorants(to, target) ||
        !invert(target, target_inverse))
        return nullptr;
    auto shaper = std::make_unique<MatrixShaper>();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += target_inverse[r][k] * source[k][c];
            shaper->matrix[r][c] = static_cast<float>(sum);
        }
    for (int c = 0; c < 3; ++c) {
        const auto* in = static_cast<const cmsToneCurve*>(cmsReadTag(from, CURVE_TAGS[c]));
        const auto* out = static_cast<const cmsToneCurve*>(cmsReadTag(to, CURVE_TAGS[c]));
        if (!in || !out || !fill_to_stored(out, shaper->to_stored[c])) return nullptr;
        for (int v = 0; v < 256; ++v)
            shaper->to_light[c][v] = cmsEvalToneCurveFloat(in, static_cast<float>(v) / 255.0f);
    }
    return shaper;
}

void apply_matrix_shaper(const MatrixShaper& m, std::uint8_t* bgra, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, bgra += 4) {
        const float r = m.to_light[0][bgra[2]], g = m.to_light[1][bgra[1]],
                    b = m.to_light[2][bgra[0]];
        float light[3];
        for (int c = 0; c < 3; ++c) {
            const float v = m.matrix[c][0] * r + m.matrix[c][1] * g + m.matrix[c][2] * b;
            light[c] = std::clamp(v, 0.0f, 1.0f) * LIGHT_STEPS + 0.5f;
        }
        bgra[2] = m.to_stored[0][static_cast<int>(light[0])];
        bgra[1] = m.to_stored[1][static_cast<int>(light[1])];
        bgra[0] = m.to_stored[2][static_cast<int>(light[2])];
    }
}

// A screen-sized picture is converted in bands on a few threads, since the first picture waits
// for it; Little CMS transforms may be shared between threads.
constexpr std::size_t PIXELS_PER_BAND = std::size_t{1} << 16;
constexpr std::size_t MAX_BANDS = 4;

void transform_in_bands(const ColourTransform& transform, std::uint8_t* bgra,
                        std::size_t pixels) {
    const std::size_t bands = std::clamp<std::size_t>(pixels / PIXELS_PER_BAND, 1, MAX_BANDS);
    const std::size_t per_band = (pixels + bands - 1) / bands;
    const auto convert_band = [=, &transform](std::size_t band) {
        const std::size_t first = band * per_band;
        const std::size_t count = std::min(per_band, pixels - first);
        if (transform.matrix_shaper)
            apply_matrix_shaper(*transform.matrix_shaper, bgra + first * 4, count);
        else
            cmsDoTransform(transform.handle, bgra + first * 4, bgra + first * 4,
                           static_cast<cmsUInt32Number>(count));
    };
    std::vector<std::thread> helpers;
    for (std::size_t band = 1; band < bands; ++band) {
        try {
            helpers.emplace_back(convert_band, band);
        } catch (const std::system_error&) {
            convert_band(band);  // no thread to spare: this one does it
        }
    }
    convert_band(0);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

ColourTransformPtr create_colour_transform(const ColourProfile& source,
                                           const ColourProfile& target) {
    const ProfilePtr from = open_profile(source);
    const ProfilePtr to = open_profile(target);
    if (!from || !to) return nullptr;
    const cmsUInt32Number in = pixel_format(from.get());
    if (in == 0 || cmsGetColorSpace(to.get()) != cmsSigRgbData) return nullptr;
    ColourTransformPtr transform(new (std::nothrow) ColourTransform);
    if (!transform) return nullptr;
    // Little CMS's own transform only where the fast path does not serve: making one costs
    // several times more than the tables.
    transform->matrix_shaper = make_matrix_shaper(from.get(), to.get());
    if (transform->matrix_shaper) return transform;
    transform->handle =
        cmsCreateTransform(from.get(), in, to.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    if (!transform->handle) return nullptr;
    return transform;
}

void apply_colour_transform(const ColourTransform& transform, std::span<std::uint8_t> bgra) {
    const bool not_opaque = unpremultiply(bgra);
    transform_in_bands(transform, bgra.data(), bgra.size() / 4);
    if (not_opaque) premultiply(bgra);
}

}  // namespace platform
