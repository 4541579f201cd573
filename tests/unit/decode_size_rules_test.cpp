/*
 * Checks the pure size rules of decoding against tables of worked cases: plan_decode turns a frame
 * size, an orientation, a byte limit and an optional box into a plan, embedded_thumbnail_size
 * decides whether and at what size an embedded thumbnail can stand in, and preview_usable decides
 * whether a preview is large enough and of the right shape. The tests need no files or threads;
 * each table row is traced on its own under a SCOPED_TRACE naming it.
 */
#include <gtest/gtest.h>

#include "decode/size_rules.h"
#include "decode/status.h"

using platform::ImageSize;

namespace {

// Byte limit passed to plan_decode for every row of the plan table; at 4 bytes a pixel, 16000 x
// 16000 needs 1,024,000,000 bytes and exceeds it, while the same frame boxed to 1080 x 1080 fits.
constexpr std::uint64_t LIMIT = 0x20000000;

// One row of the plan table: the inputs, then the expected status, over-budget flag, oriented full
// size, decoded target size, whether scaling happens and the limit the plan reports.
struct PlanCase {
    const char* name;
    ImageSize frame;
    std::int32_t orientation;
    std::uint32_t box_w, box_h;
    std::int32_t hr;
    bool over_budget;
    ImageSize full, target;
    bool scaled;
    std::uint64_t limit;
};

// A box of 0 x 0, or with either side 0, means no scaling; the target is then the full size.
TEST(DecodeSizeRules, PlanTable) {
    // In the screen box a 6000 x 4000 photo scales by min(1920/6000, 1080/4000) = 0.27, giving
    // 1620 x 1080; turned by orientation 6 it becomes 4000 x 6000 and scales by 0.18 to 720 x
    // 1080. A 16000 x 2 sliver in a 100 box scales to 100 x 0.0125, which is kept at 1 pixel, not
    // 0.
    const PlanCase cases[] = {
        // s = 0.5: 999 x 0.5 = 499.5 rounds to 500.
        {"rounded half up", {1000, 999}, 1, 500, 500, 0, false, {1000, 999}, {500, 500}, true,
         LIMIT},
        {"photo into a screen box",
         {6000, 4000},
         1,
         1920,
         1080,
         0,
         false,
         {6000, 4000},
         {1620, 1080},
         true,
         LIMIT},
        {"turned photo",
         {6000, 4000},
         6,
         1920,
         1080,
         0,
         false,
         {4000, 6000},
         {720, 1080},
         true,
         LIMIT / 2},
        {"mirrored keeps the limit halved",
         {600, 400},
         2,
         0,
         0,
         0,
         false,
         {600, 400},
         {600, 400},
         false,
         LIMIT / 2},
        {"fits the box",
         {1200, 800},
         1,
         1920,
         1080,
         0,
         false,
         {1200, 800},
         {1200, 800},
         false,
         LIMIT},
        {"no box", {6000, 4000}, 1, 0, 0, 0, false, {6000, 4000}, {6000, 4000}, false, LIMIT},
        {"box with one side 0",
         {6000, 4000},
         1,
         1920,
         0,
         0,
         false,
         {6000, 4000},
         {6000, 4000},
         false,
         LIMIT},
        {"too wide", {20000, 100}, 1, 1920, 1080, STATUS_FILE_TOO_LARGE, false, {}, {}, false, 0},
        {"too wide without box",
         {20000, 100},
         1,
         0,
         0,
         STATUS_FILE_TOO_LARGE,
         false,
         {},
         {},
         false,
         0},
        {"empty frame", {0, 100}, 1, 0, 0, STATUS_FILE_TOO_LARGE, false, {}, {}, false, 0},
        {"largest side", {16384, 1}, 1, 0, 0, 0, false, {16384, 1}, {16384, 1}, false, LIMIT},
        {"over budget at full size",
         {16000, 16000},
         1,
         0,
         0,
         STATUS_FILE_TOO_LARGE,
         true,
         {16000, 16000},
         {16000, 16000},
         false,
         LIMIT},
        {"same image in a box",
         {16000, 16000},
         1,
         1920,
         1080,
         0,
         false,
         {16000, 16000},
         {1080, 1080},
         true,
         LIMIT},
        {"thin sliver keeps one pixel",
         {16000, 2},
         1,
         100,
         100,
         0,
         false,
         {16000, 2},
         {100, 1},
         true,
         LIMIT},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodePlan plan = plan_decode(c.frame, c.orientation, LIMIT, c.box_w, c.box_h);
        EXPECT_EQ(plan.hr, c.hr);
        EXPECT_EQ(plan.over_budget, c.over_budget);
        // Rows refused for a reason other than the budget carry no meaningful geometry, so only
        // their status and flag are compared; over-budget rows still report the full-size plan
        // they would have needed.
        if (c.hr != 0 && !c.over_budget) continue;
        EXPECT_EQ(plan.full, c.full);
        EXPECT_EQ(plan.target, c.target);
        EXPECT_EQ(plan.scaled, c.scaled);
        EXPECT_EQ(plan.limit, c.limit);
    }
}

// The reported limit is half the given one for orientations 2, 3 and 6 in these tables, while
// orientation 1 keeps it whole.
TEST(DecodeSizeRules, LimitIsInclusiveAndHalvedForOrientation) {
    // 1000 x 1000 x 4 bytes exactly at the limit passes; one byte less refuses with the flag.
    EXPECT_EQ(plan_decode({1000, 1000}, 1, 4000000, 0, 0).hr, 0);
    // 1000 x 1000 x 4 is 4,000,000 bytes, so 3,999,999 is one byte short and refuses with the
    // over-budget flag set.
    const DecodePlan tight = plan_decode({1000, 1000}, 1, 3999999, 0, 0);
    EXPECT_EQ(tight.hr, STATUS_FILE_TOO_LARGE);
    EXPECT_TRUE(tight.over_budget);
    // Orientation 3 halves the 4,000,000 limit to 2,000,000, so the same frame that passed at
    // orientation 1 is now over budget.
    EXPECT_TRUE(plan_decode({1000, 1000}, 3, 4000000, 0, 0).over_budget);
}

// The thumbnail is accepted only if it has the frame's shape and its longer side reaches the
// requested size; it is then reduced to that size, never enlarged, and turned with the
// orientation.
TEST(DecodeSizeRules, EmbeddedThumbnailTable) {
    struct Case {
        const char* name;
        ImageSize frame, thumbnail;
        std::int32_t orientation;
        std::uint32_t size;
        bool accepted;
        ImageSize output;
    };
    // A 160 x 120 thumbnail of a 4000 x 3000 frame is accepted for 160 but not 161; for 80 it
    // comes out 80 x 60, and under orientation 6 it comes out 120 x 160.
    const Case cases[] = {
        {"exactly large enough", {4000, 3000}, {160, 120}, 1, 160, true, {160, 120}},
        {"one pixel short", {4000, 3000}, {160, 120}, 1, 161, false, {}},
        {"wrong shape", {4000, 3000}, {160, 90}, 1, 160, false, {}},
        {"reduced, never enlarged", {4000, 3000}, {160, 120}, 1, 80, true, {80, 60}},
        {"turned", {4000, 3000}, {160, 120}, 6, 160, true, {120, 160}},
        {"empty thumbnail", {4000, 3000}, {0, 120}, 1, 100, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = embedded_thumbnail_size(c.frame, c.thumbnail, c.orientation, c.size);
        ASSERT_EQ(output.has_value(), c.accepted);
        if (output) {
            EXPECT_EQ(*output, c.output);
        }
    }
}

// The preview must reach three quarters of the scaler's target in size, here 1215 x 810 of 1620 x
// 1080, and keep the frame's 3:2 shape.
TEST(DecodeSizeRules, PreviewNeedsThreeQuartersAndTheShape) {
    const ImageSize frame{6000, 4000}, scaler{1620, 1080};
    EXPECT_TRUE(preview_usable({1920, 1280}, scaler, frame));
    EXPECT_TRUE(preview_usable({1215, 810}, scaler, frame));    // exactly 3/4
    EXPECT_FALSE(preview_usable({1200, 800}, scaler, frame));   // below 3/4
    EXPECT_FALSE(preview_usable({1920, 1080}, scaler, frame));  // 16:9 of a 3:2 photo
    // An empty preview is never usable.
    EXPECT_FALSE(preview_usable({0, 0}, scaler, frame));
}

}  // namespace
