#include <gtest/gtest.h>

#include <cmath>

#include "view/view_math.h"

namespace {

TEST(ViewMath, FitScaleNeverEnlargesAndFollowsRotation) {
    struct Case {
        std::uint32_t w, h;
        std::int32_t rotation;
        Extent client;
        float expected;
    };
    const Case cases[] = {
        {400, 300, 0, {1920, 1080}, 1.0f},     // smaller than the client: actual size
        {4000, 3000, 0, {1920, 1080}, 0.36f},  // height limits: 1080 / 3000
        {4000, 3000, 1, {1920, 1080}, 0.27f},  // turned: 3000 x 4000, 1080 / 4000
        {4000, 3000, 3, {1920, 1080}, 0.27f}, {4000, 3000, 2, {1920, 1080}, 0.36f},
        {4000, 1000, 0, {1920, 1080}, 0.48f},  // width limits: 1920 / 4000
        {4000, 3000, 0, {0, 1080}, 1.0f},      // no client area
        {0, 3000, 0, {1920, 1080}, 1.0f},      // no image size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rot " << c.rotation);
        EXPECT_FLOAT_EQ(fit_scale_for(c.client, displayed_extent(c.w, c.h, c.rotation)),
                        c.expected);
    }
}

TEST(ViewMath, ZoomedScaleStepsAndStopsAtTheLimits) {
    struct Case {
        float s0;
        std::int32_t delta;
        float fit;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 120, 1.0f, 1.25f},   {1.25f, -120, 1.0f, 1.0f},
        {1.0f, 240, 1.0f, 1.5625f}, {0.5f, 60, 0.36f, 0.5f * std::sqrt(1.25f)},  // fractional notch
        {1.0f, -120, 1.0f, 1.0f},                                                // never below Fit
        {0.4f, -120, 0.36f, 0.36f}, {15.0f, 120, 1.0f, 16.0f},                   // ceiling 16
        {15.0f, 120, 0.36f, 16.0f}, {0.011f, -120, 0.001f, 0.01f},  // floor 0.01 below a tiny Fit
        {1.0f, 0, 1.0f, 1.0f},      {1.0f, 32767, 1.0f, 16.0f},     // absurd deltas stay in range
        {1.0f, -32768, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s0 << " delta " << c.delta << " fit " << c.fit);
        EXPECT_NEAR(zoomed_scale(c.s0, c.delta, c.fit), c.expected, 1e-6f);
    }
}

// The image point under the pointer before the zoom is under it afterwards.
TEST(ViewMath, ZoomKeepsThePointUnderThePointer) {
    struct Case {
        float pointer, client, size, s0, s1, pan;
    };
    const Case cases[] = {
        {960, 1920, 4000, 0.36f, 0.45f, 0},  // centre: pan stays 0
        {100, 1920, 4000, 0.36f, 0.45f, 0},  {1800, 1920, 4000, 0.45f, 0.36f, 37},
        {10, 1080, 3000, 1.0f, 1.25f, -250}, {500, 1080, 300, 1.0f, 16.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pointer " << c.pointer << " s0 " << c.s0);
        const float image_point =
            (c.pointer - placement_offset(c.client, c.size, c.s0, c.pan)) / c.s0;
        const float pan = zoom_pan_axis(c.pointer, c.client, c.size, c.s0, c.s1, c.pan);
        const float after = placement_offset(c.client, c.size, c.s1, pan) + image_point * c.s1;
        EXPECT_NEAR(after, c.pointer, 0.01f);
        if (c.pointer * 2 == c.client && c.pan == 0) {
            EXPECT_NEAR(pan, 0.0f, 1e-3f);  // float rounding only; the log shows 0.0
        }
    }
}

TEST(ViewMath, AtScaleOneTheImageLandsOnAWholePixel) {
    struct Case {
        float client, size, scale, pan, expected;
    };
    const Case cases[] = {
        {1920, 801, 1.0f, 0, 560},      // 559.5: halves go right
        {1920, 800, 1.0f, 0, 560},      // already whole
        {800, 801, 1.0f, 0, 0},         // -0.5, the same way
        {800, 801, 1.0f, -0.5f, -1},    // panned to the other end
        {1920, 1, 1.0f, 0.25f, 960},    // 959.75
        {1920, 801, 0.5f, 0, 759.75f},  // any other scale keeps its fraction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " in " << c.client << " at " << c.scale);
        EXPECT_FLOAT_EQ(shown_offset(c.client, c.size, c.scale, c.pan), c.expected);
    }
}

TEST(ViewMath, ClampPanKeepsTheClientCoveredOrCentres) {
    struct Case {
        float pan, size, scale, client, expected;
    };
    const Case cases[] = {
        {50, 400, 1.0f, 1920, 0},      // fits: centred
        {-50, 1920, 1.0f, 1920, 0},    // exactly fits
        {300, 4000, 1.0f, 1920, 300},  // inside [-1040, 1040]
        {5000, 4000, 1.0f, 1920, 1040}, {-5000, 4000, 1.0f, 1920, -1040},
        {500, 4000, 0.5f, 1920, 40},  // 2000 wide: 40 either way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " size " << c.size);
        EXPECT_FLOAT_EQ(clamp_pan_axis(c.pan, c.size, c.scale, c.client), c.expected);
    }
}

}  // namespace
