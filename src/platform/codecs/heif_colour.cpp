#include "platform/codecs/heif_colour.h"

#include <utility>

#include "platform/codecs/isobmff_boxes.h"

namespace platform::codecs {

namespace {

// H.273 colour primaries as CIE xy: white, red, green, blue.
struct Primaries {
    std::uint16_t code;
    Chromaticities xy;
};
constexpr Primaries PRIMARIES[] = {
    {1, {0.3127, 0.3290, 0.640, 0.330, 0.300, 0.600, 0.150, 0.060}},    // BT.709
    {4, {0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08}},            // BT.470 M
    {5, {0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06}},          // BT.601 625
    {6, {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},    // BT.601 525
    {7, {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},    // SMPTE 240M
    {8, {0.310, 0.316, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049}},      // generic film
    {9, {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}},    // BT.2020
    {10, {1.0 / 3, 1.0 / 3, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0}},             // XYZ
    {11, {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}},     // DCI-P3
    {12, {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}},   // Display P3
    {22, {0.3127, 0.3290, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077}},   // EBU 3213
};

ColourProfile colour_of_nclx(std::uint16_t primaries, std::uint16_t transfer) {
    if (primaries == 1 && transfer == 13) {
        ColourProfile srgb;
        srgb.kind = ColourProfile::Kind::srgb;
        return srgb;
    }
    const Primaries* known = nullptr;
    for (const Primaries& p : PRIMARIES)
        if (p.code == primaries) known = &p;
    std::optional<ColourProfile> colour = nclx_curve(transfer);
    if (!known || !colour) return {};
    colour->chromaticities = known->xy;
    return *colour;
}

ColourProfile colour_of(const Box& colr) {
    BoxReader in{colr.body};
    const std::uint64_t type = in.number(4);
    if (type == fourcc("nclx")) {
        const auto primaries = static_cast<std::uint16_t>(in.number(2));
        const auto transfer = static_cast<std::uint16_t>(in.number(2));
        return in.ok ? colour_of_nclx(primaries, transfer) : ColourProfile{};
    }
    if ((type == fourcc("prof") || type == fourcc("rICC")) && in.ok && !in.rest().empty()) {
        ColourProfile colour;
        colour.kind = ColourProfile::Kind::icc;
        colour.icc.assign(in.rest().begin(), in.rest().end());
        return colour;
    }
    return {};
}

// The 1-based indexes of the properties ipma gives `id`, in their order.
std::vector<std::uint64_t> properties_of(const std::vector<Box>& iprp, std::uint64_t id) {
    std::vector<std::uint64_t> indexes;
    for (const Box& box : iprp) {
        if (box.type != fourcc("ipma")) continue;
        BoxReader in{box.body};
        std::uint32_t flags = 0;
        const std::uint32_t version = in.version(&flags);
        const std::size_t index_size = (flags & 1) != 0 ? 2 : 1;
        const std::uint64_t count = in.number(4);
        for (std::uint64_t i = 0; i < count && in.ok; ++i) {
            const std::uint64_t item = in.number(version < 1 ? 2 : 4);
            const std::uint64_t associations = in.number(1);
            for (std::uint64_t a = 0; a < associations && in.ok; ++a) {
                const std::uint64_t value = in.number(index_size);
                if (in.ok && item == id) indexes.push_back(value & (index_size == 2 ? 0x7FFF : 0x7F));
            }
        }
    }
    return indexes;
}

}  // namespace

std::optional<ColourProfile> nclx_curve(std::uint16_t transfer) {
    ColourProfile colour;
    colour.kind = ColourProfile::Kind::numbers;
    switch (transfer) {
        case 1:
        case 6:
        case 14:
        case 15:
            colour.curve = ToneCurve::bt709;
            return colour;
        case 13:
            colour.curve = ToneCurve::srgb;
            return colour;
        case 4:
            colour.exponent = 2.2;
            break;
        case 5:
            colour.exponent = 2.8;
            break;
        case 8:
            colour.exponent = 1.0;
            break;
        default:
            return std::nullopt;
    }
    colour.curve = ToneCurve::power;
    return colour;
}

ColourProfile read_heif_colour(Bytes file) {
    Box meta;
    std::vector<Box> inside, iprp, ipco;
    if (!find_top_box(file, fourcc("meta"), &meta) || meta.body.size() < 4 ||
        !boxes_of(meta.body.subspan(4), &inside))
        return {};
    const Box* pitm = find(inside, fourcc("pitm"));
    const Box* properties = find(inside, fourcc("iprp"));
    if (!pitm || !properties || !boxes_of(properties->body, &iprp)) return {};
    BoxReader in{pitm->body};
    const std::uint32_t version = in.version();
    const std::uint64_t id = in.number(version == 0 ? 2 : 4);
    const Box* container = find(iprp, fourcc("ipco"));
    if (!in.ok || !container || !boxes_of(container->body, &ipco)) return {};
    // A profile outranks code points when the picture has both, as with libheif on Linux.
    ColourProfile colour;
    for (const std::uint64_t index : properties_of(iprp, id)) {
        if (index < 1 || index > ipco.size() || ipco[index - 1].type != fourcc("colr")) continue;
        ColourProfile said = colour_of(ipco[index - 1]);
        if (said.kind == ColourProfile::Kind::icc) return said;
        if (colour.kind == ColourProfile::Kind::none) colour = std::move(said);
    }
    return colour;
}

}  // namespace platform::codecs
