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

struct ColourTransform {
    cmsHTRANSFORM handle = nullptr;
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

// A screen-sized picture is converted in bands on a few threads, since the first picture waits
// for it; Little CMS transforms may be shared between threads.
constexpr std::size_t PIXELS_PER_BAND = std::size_t{1} << 18;
constexpr std::size_t MAX_BANDS = 4;

void transform_in_bands(cmsHTRANSFORM handle, std::uint8_t* bgra, std::size_t pixels) {
    const std::size_t bands = std::clamp<std::size_t>(pixels / PIXELS_PER_BAND, 1, MAX_BANDS);
    const std::size_t per_band = (pixels + bands - 1) / bands;
    const auto convert_band = [=](std::size_t band) {
        const std::size_t first = band * per_band;
        const std::size_t count = std::min(per_band, pixels - first);
        cmsDoTransform(handle, bgra + first * 4, bgra + first * 4,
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
    transform->handle =
        cmsCreateTransform(from.get(), in, to.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    if (!transform->handle) return nullptr;
    return transform;
}

void apply_colour_transform(const ColourTransform& transform, std::span<std::uint8_t> bgra) {
    const bool not_opaque = unpremultiply(bgra);
    transform_in_bands(transform.handle, bgra.data(), bgra.size() / 4);
    if (not_opaque) premultiply(bgra);
}

}  // namespace platform
