// The transforms between profiles are costly to make (milliseconds) and few in number: a folder
// of phone photos shares one, so they are kept, with a note of those that change nothing.

#include "decode/colour_conversion.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Enough for every profile of a folder and every display; the oldest goes first.
constexpr std::size_t KEPT_TRANSFORMS = 8;

struct KeptTransform {
    platform::ColourProfile source;
    platform::ColourProfile target;
    platform::ColourTransformPtr transform;  // null when the pair cannot be converted
    bool changes_nothing = false;
};

std::mutex g_mutex;
std::shared_ptr<const platform::ColourProfile> g_display =
    std::make_shared<const platform::ColourProfile>();
std::vector<std::shared_ptr<const KeptTransform>> g_kept;  // most recently used first
ColourLog g_log = nullptr;

// Greys, the three ramps and a coarse cube: a transform that moves none of them by more than
// one level is rounding noise, not worth its time per pixel.
bool moves_nothing(const platform::ColourTransform& transform) {
    std::vector<std::uint8_t> probe;
    const auto add = [&](unsigned b, unsigned g, unsigned r) {
        probe.insert(probe.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(r), 255});
    };
    for (unsigned v = 0; v < 256; ++v) {
        add(v, v, v);
        add(v, 0, 0);
        add(0, v, 0);
        add(0, 0, v);
    }
    for (unsigned b = 0; b < 256; b += 51)
        for (unsigned g = 0; g < 256; g += 51)
            for (unsigned r = 0; r < 256; r += 51) add(b, g, r);
    std::vector<std::uint8_t> converted = probe;
    platform::apply_colour_transform(transform, converted);
    for (std::size_t i = 0; i < probe.size(); ++i)
        if (std::max(probe[i], converted[i]) - std::min(probe[i], converted[i]) > 1) return false;
    return true;
}

std::shared_ptr<const KeptTransform> find_kept(const platform::ColourProfile& source,
                                               const platform::ColourProfile& target) {
    const auto found = std::find_if(g_kept.begin(), g_kept.end(), [&](const auto& kept) {
        return kept->source == source && kept->target == target;
    });
    if (found == g_kept.end()) return nullptr;
    std::rotate(g_kept.begin(), found, found + 1);
    return g_kept.front();
}

std::shared_ptr<const KeptTransform> transform_for(const platform::ColourProfile& source,
                                                   const platform::ColourProfile& target) {
    {
        const std::lock_guard lock(g_mutex);
        if (auto kept = find_kept(source, target)) return kept;
    }
    // Made outside the lock: the other decode threads need not wait for it.
    auto made = std::make_shared<KeptTransform>();
    made->source = source;
    made->target = target;
    made->transform = platform::create_colour_transform(source, target);
    made->changes_nothing = made->transform && moves_nothing(*made->transform);
    const std::lock_guard lock(g_mutex);
    g_kept.insert(g_kept.begin(), made);
    if (g_kept.size() > KEPT_TRANSFORMS) g_kept.pop_back();
    return made;
}

platform::ColourProfile target_profile(ColourTarget target) {
    if (target == ColourTarget::srgb) {
        platform::ColourProfile srgb;
        srgb.kind = platform::ColourProfile::Kind::srgb;
        return srgb;
    }
    const std::lock_guard lock(g_mutex);
    return *g_display;
}

}  // namespace

void set_display_colour_profile(std::vector<std::uint8_t> icc) {
    auto display = std::make_shared<platform::ColourProfile>();
    display->kind =
        icc.empty() ? platform::ColourProfile::Kind::srgb : platform::ColourProfile::Kind::icc;
    display->icc = std::move(icc);
    const std::lock_guard lock(g_mutex);
    g_display = std::move(display);
}

void set_colour_log(ColourLog log) {
    const std::lock_guard lock(g_mutex);
    g_log = log;
}

void convert_colours(const platform::ColourProfile& source, ColourTarget target,
                     std::string_view path, std::span<std::uint8_t> bgra) {
    using Kind = platform::ColourProfile::Kind;
    if (source.kind == Kind::none || bgra.empty()) return;
    const platform::ColourProfile to = target_profile(target);
    if ((source.kind == Kind::srgb && to.kind == Kind::srgb) || source == to) return;
    const std::shared_ptr<const KeptTransform> kept = transform_for(source, to);
    if (kept->transform && !kept->changes_nothing)
        platform::apply_colour_transform(*kept->transform, bgra);
    if (kept->transform) return;
    ColourLog log;
    {
        const std::lock_guard lock(g_mutex);
        log = g_log;
    }
    if (log) log(fmt::format("colour: profile unusable, pixels left unconverted {}", path));
}
