// Test pictures made in memory, and the EXIF block: the parts of the fixtures that need no
// encoder library, shared by every platform.

#include <algorithm>
#include <cstring>

#include "support/image_fixtures.h"
#include "support/little_endian.h"

// Splits 0xRRGGBB with the low byte as blue. For example, 0x336699 gives b=0x99, g=0x66 and
// r=0x33. Alpha is not given here, so it takes whatever Bgra supplies for an omitted member.
Bgra bgra_of(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb >> 16)};
}

TestImage solid_image(std::uint32_t width, std::uint32_t height, Bgra colour) {
    // Four bytes per pixel in B, G, R, A order, with rows packed and no padding. width is widened
    // to size_t before the multiply, so the size does not wrap in 32 bits.
    TestImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
        image.bgra[i] = colour.b;
        image.bgra[i + 1] = colour.g;
        image.bgra[i + 2] = colour.r;
        image.bgra[i + 3] = colour.a;
    }
    return image;
}

TestImage quadrant_image(std::uint32_t width, std::uint32_t height) {
    TestImage image = solid_image(width, height, {});
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // The halves split at width/2 and height/2. With an odd width of 5, the right half
            // starts at x=2 and holds 3 columns. The colours in BGRA order are red top-left, green
            // top-right, blue bottom-left and white bottom-right.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const Bgra c = !bottom ? (right ? Bgra{0, 255, 0} : Bgra{0, 0, 255})
                                   : (right ? Bgra{255, 255, 255} : Bgra{255, 0, 0});
            std::memcpy(image.at(x, y), &c, 4);
        }
    return image;
}

TestImage gradient_image(std::uint32_t width, std::uint32_t height) {
    TestImage image = solid_image(width, height, {});
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            // Blue rises with y, red with x and green along the diagonal, each scaled so the far
            // edge reaches 255. The max(1u, ...) guards stop a one-pixel side from dividing by
            // zero: height 1 gives divisor 1, and blue is 0 throughout.
            p[0] = static_cast<std::uint8_t>(255 * y / std::max(1u, height - 1));
            p[1] = static_cast<std::uint8_t>((x + y) * 255 / std::max(1u, width + height - 2));
            p[2] = static_cast<std::uint8_t>(255 * x / std::max(1u, width - 1));
        }
    return image;
}

TestImage patchwork_image(std::uint32_t width, std::uint32_t height) {
    TestImage image = solid_image(width, height, {});
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Every 5×3 block of pixels shares one hash, so colour is constant inside a block and
            // changes between neighbouring blocks. The top 8 bits of three different multiplies
            // give the blue, green and red bytes.
            const std::uint32_t hash = (x / 5 * 73856093u) ^ (y / 3 * 19349663u);
            std::uint8_t* p = image.at(x, y);
            p[0] = static_cast<std::uint8_t>(hash * 2654435761u >> 24);
            p[1] = static_cast<std::uint8_t>(hash * 2246822519u >> 24);
            p[2] = static_cast<std::uint8_t>(hash * 3266489917u >> 24);
        }
    return image;
}

std::string exif_block(std::uint16_t tag_type, std::uint32_t orientation,
                       std::string_view thumbnail_jpeg) {
    // Little-endian TIFF header ("II" then 42), followed by offset 8 for the first directory,
    // which starts right after the header.
    std::string s("II*\0", 4);
    put32(&s, 8);
    // tag_type 0 gives an empty IFD0. Any other value writes one orientation entry (tag 0x0112)
    // using the caller's type, whatever that type is.
    const std::uint32_t entries = tag_type != 0 ? 1 : 0;
    put16(&s, entries);
    if (entries) {
        put16(&s, 0x0112);
        put16(&s, tag_type);
        put32(&s, 1);
        // Type 3 (SHORT) puts the 16-bit value in the low half of the 4-byte value field and pads
        // the rest. Any other type writes all 32 bits.
        if (tag_type == 3) {
            put16(&s, orientation);
            put16(&s, 0);
        } else {
            put32(&s, orientation);
        }
    }
    // IFD1 starts right after the 4-byte next-IFD link written below. With one IFD0 entry, s holds
    // 8+2+12=22 bytes, so ifd1 is 26. With no entry, it is 14.
    const std::uint32_t ifd1 =
        thumbnail_jpeg.empty() ? 0 : static_cast<std::uint32_t>(s.size() + 4);
    put32(&s, ifd1);
    if (ifd1) {
        put16(&s, 2);
        // The thumbnail follows IFD1's two 12-byte entries and its 4-byte link. Continuing the
        // example, 26+2+24+4 gives offset 56. Tags 0x0201 and 0x0202 hold that offset and the
        // length as LONGs.
        const auto data = static_cast<std::uint32_t>(s.size() + 2 * 12 + 4);
        put16(&s, 0x0201), put16(&s, 4), put32(&s, 1), put32(&s, data);
        put16(&s, 0x0202), put16(&s, 4), put32(&s, 1),
            put32(&s, static_cast<std::uint32_t>(thumbnail_jpeg.size()));
        put32(&s, 0);
        s.append(thumbnail_jpeg);
    }
    return s;
}
