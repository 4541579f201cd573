// Colour conversion on Windows: not built yet, so every picture keeps the colours it was
// decoded in (the codec reports no profile, and no transform can be made).

#include "platform/colour.h"

namespace platform {

struct ColourTransform {};

void ColourTransformDeleter::operator()(ColourTransform* transform) const { delete transform; }

ColourTransformPtr create_colour_transform(const ColourProfile&, const ColourProfile&) {
    return nullptr;
}

void apply_colour_transform(const ColourTransform&, std::span<std::uint8_t>) {}

}  // namespace platform
