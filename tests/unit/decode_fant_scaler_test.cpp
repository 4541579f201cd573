/*
 * These tests run fant_scale on 4-byte pixels. They check that a solid colour survives any ratio,
 * that a checkerboard averages to grey, that the area weights are exact for 3 to 2, and that
 * averaged premultiplied pixels never have a colour above their alpha.
 */
#include <gtest/gtest.h>

#include <vector>

#include "decode/fant_scaler.h"

using platform::ImageSize;

namespace {

std::vector<std::uint8_t> scale(const std::vector<std::uint8_t>& src, ImageSize from,
                                ImageSize to) {
    // Filling the output with 0xCD makes any pixel the scaler leaves unwritten show up as a wrong
    // value.
    std::vector<std::uint8_t> dst(std::size_t{to.width} * to.height * 4, 0xCD);
    fant_scale(src.data(), from, dst.data(), to);
    return dst;
}

TEST(DecodeFantScaler, SolidStaysSolidAtOddRatios) {
    // No ringing and no drift from rounding: every output pixel equals the input colour.
    const std::vector<std::uint8_t> pixel = {10, 200, 255, 255};
    const ImageSize sizes[][2] = {
        {{97, 61}, {13, 7}}, {{3000, 2}, {1620, 1}}, {{5, 5}, {17, 3}}, {{1, 1}, {4, 4}}};
    for (const auto& pair : sizes) {
        std::vector<std::uint8_t> src;
        for (std::uint32_t i = 0; i < pair[0].width * pair[0].height; ++i)
            src.insert(src.end(), pixel.begin(), pixel.end());
        const auto dst = scale(src, pair[0], pair[1]);
        for (std::size_t i = 0; i < dst.size(); i += 4)
            ASSERT_EQ(std::vector<std::uint8_t>(dst.begin() + i, dst.begin() + i + 4), pixel)
                << "at " << i / 4;
    }
}

TEST(DecodeFantScaler, AveragesCoveredAreaWithoutAliasing) {
    // A one-pixel checkerboard of black and white becomes even grey, not a pattern.
    const ImageSize from{64, 64}, to{21, 13};
    std::vector<std::uint8_t> src;
    for (std::uint32_t y = 0; y < from.height; ++y)
        for (std::uint32_t x = 0; x < from.width; ++x) {
            // Neighbouring pixels alternate between 0 and 255, so a point sampler would give only
            // black or white, while area averaging gives about 128.
            const std::uint8_t v = (x + y) % 2 ? 255 : 0;
            src.insert(src.end(), {v, v, v, 255});
        }
    const auto dst = scale(src, from, to);
    for (std::size_t i = 0; i < dst.size(); i += 4) {
        EXPECT_NEAR(dst[i], 128, 14) << "pixel " << i / 4;
        EXPECT_EQ(dst[i + 3], 255);
    }
}

TEST(DecodeFantScaler, ExactAreaWeights) {
    // 3 pixels into 2: the middle pixel is split half and half.
    const std::vector<std::uint8_t> src = {0, 0, 0, 255, 90, 90, 90, 255, 240, 240, 240, 255};
    // Each output pixel covers 1.5 source pixels.
    const auto dst = scale(src, {3, 1}, {2, 1});
    EXPECT_EQ(dst[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(dst[4], 190);  // (90 * 0.5 + 240 * 1) / 1.5
}

TEST(DecodeFantScaler, PremultipliedStaysValid) {
    // Colour never exceeds alpha after averaging premultiplied pixels.
    const ImageSize from{7, 5}, to{3, 2};
    std::vector<std::uint8_t> src;
    for (std::uint32_t i = 0; i < from.width * from.height; ++i) {
        // Alpha steps by 37 modulo 256 (i = 7 gives 3). Blue and red equal alpha and green is half
        // of it, so every input pixel is a valid premultiplied pixel.
        const auto a = static_cast<std::uint8_t>(i * 37 % 256);
        src.insert(src.end(), {a, static_cast<std::uint8_t>(a / 2), a, a});
    }
    const auto dst = scale(src, from, to);
    for (std::size_t i = 0; i < dst.size(); i += 4)
        for (int c = 0; c < 3; ++c) EXPECT_LE(dst[i + c], dst[i + 3]);
}

}  // namespace
