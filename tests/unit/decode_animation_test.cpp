// Animated GIFs through decode_image: composition of the frames on the logical screen, delays,
// and every way an animation falls back to fewer frames or to the still first frame.

#include "decode/decode_animation.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "decode/decode_image.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

// The default byte limit, 512 MiB, which no small fixture here comes near; only cases that pass
// their own limit are refused for size.
constexpr std::uint64_t LIMIT = 0x20000000;

using Pixel = std::array<std::uint8_t, 4>;  // premultiplied BGRA as decoded
// Expected decoder output in B, G, R, A byte order; CLEAR has zero colour as well as zero alpha,
// as premultiplication gives for a transparent pixel.
constexpr Pixel RED{0, 0, 255, 255}, GREEN{0, 255, 0, 255}, BLUE{255, 0, 0, 255}, CLEAR{0, 0, 0, 0};
// Colours for building fixtures; none sets a fourth field of 0 and serves as a transparent pixel,
// through which the canvas below should show.
constexpr Bgra red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, none{0, 0, 0, 0};

// Frame 0 lives in data and frame n in frames[n - 1]; at() throws on an index past the last frame,
// so a bad probe fails instead of reading stray memory.
const std::vector<std::uint8_t>& frame_at(const DecodedPixels& p, std::size_t index) {
    return index == 0 ? p.data : p.frames.at(index - 1);
}

Pixel pixel(const DecodedPixels& p, std::size_t index, std::uint32_t x, std::uint32_t y) {
    // Rows are packed at width * 4 bytes, which the tests check through stride; for x 2, y 1 on a
    // 3-wide canvas the pixel starts at byte (3 + 2) * 4 = 20.
    const std::uint8_t* at = &frame_at(p, index)[(std::size_t{y} * p.width + x) * 4];
    return {at[0], at[1], at[2], at[3]};
}

// A row of pixels, left to right.
TestImage row(std::vector<Bgra> colours) {
    TestImage image = solid_image(static_cast<std::uint32_t>(colours.size()), 1, {});
    // Copies four bytes from the b member onward, so each Bgra is taken as four consecutive
    // channel bytes.
    for (std::uint32_t x = 0; x < image.width; ++x) std::copy_n(&colours[x].b, 4, image.at(x, 0));
    return image;
}

// Writes one GIF to a temporary folder that lives as long as the object, and decodes it. hr and
// over_budget start at values the tests never expect, so an out-parameter left unwritten fails the
// checks.
struct Decoded {
    TempFolder folder;
    std::shared_ptr<DecodedPixels> pixels;
    std::int32_t hr = -1;
    bool over_budget = true;

    // A box width or height of 0 means no box, as the "box of 0 height is no box" case expects.
    Decoded(const std::string& gif, std::uint64_t limit = LIMIT, std::uint32_t box_width = 0,
            std::uint32_t box_height = 0) {
        auto factory = platform::create_imaging_factory();
        pixels = decode_image(factory.get(), folder.write("a.gif", gif), limit, box_width,
                              box_height, &hr, &over_budget);
    }
};

// A 2 x 1 animation with a red first frame and a green and blue second one, shared by the box
// cases.
std::string two_frames() {
    return animated_gif_file(2, 1, {{row({red, red})}, {row({green, blue})}});
}

TEST(DecodeAnimation, ComposesFramesOnTheLogicalScreen) {
    struct Probe {
        std::size_t frame;
        std::uint32_t x, y;
        Pixel expected;
    };
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::vector<GifFrame> frames;
        std::vector<Probe> probes;
    };
    // Each frame is listed as image, left, top, delay and disposal, and each probe as frame, x, y
    // and expected pixel. In the first case, (1, 1) stays red in frame 1 because its new pixel is
    // transparent, and (2, 1) is still green in frame 2 because disposal 0 kept the canvas.
    const std::vector<Case> cases = {
        {"offsets, transparency and disposal 0/1 keep the canvas",
         3,
         2,
         {{solid_image(3, 2, red), 0, 0, 10, 1},
          {row({none, green}), 1, 1, 10, 0},
          {row({blue}), 0, 0}},
         {{0, 2, 1, RED},
          {1, 1, 1, RED},
          {1, 2, 1, GREEN},
          {1, 0, 0, RED},
          {2, 0, 0, BLUE},
          {2, 2, 1, GREEN},
          {2, 1, 0, RED}}},
        {"first frame smaller than the screen leaves the rest transparent",
         3,
         2,
         {{row({red}), 1, 1}, {row({green}), 0, 0}},
         {{0, 1, 1, RED}, {0, 0, 0, CLEAR}, {0, 2, 1, CLEAR}, {1, 0, 0, GREEN}, {1, 1, 1, RED}}},
        {"a rectangle past the edge is cut off",
         2,
         2,
         {{solid_image(2, 2, red)}, {solid_image(2, 2, green), 1, 1}},
         {{1, 1, 1, GREEN}, {1, 0, 1, RED}, {1, 1, 0, RED}}},
        {"disposal 2 clears the rectangle before the next frame",
         3,
         1,
         {{row({red, red, red})}, {row({green, green}), 1, 0, 10, 2}, {row({blue}), 0, 0}},
         {{1, 1, 0, GREEN}, {2, 0, 0, BLUE}, {2, 1, 0, CLEAR}, {2, 2, 0, CLEAR}}},
        {"disposal 2 of a rectangle past the edge clears what lies on the screen",
         2,
         2,
         {{solid_image(2, 2, red)}, {solid_image(2, 2, green), 1, 1, 10, 2}, {row({blue})}},
         {{2, 1, 1, CLEAR}, {2, 0, 1, RED}, {2, 1, 0, RED}, {2, 0, 0, BLUE}}},
        {"disposal 3 restores the canvas from before the frame",
         2,
         1,
         {{row({red, red})}, {row({green, green}), 0, 0, 10, 3}, {row({blue}), 1, 0}},
         {{1, 0, 0, GREEN}, {1, 1, 0, GREEN}, {2, 0, 0, RED}, {2, 1, 0, BLUE}}},
        {"disposal 3 on the first frame restores the transparent canvas",
         2,
         1,
         {{row({red, red}), 0, 0, 10, 3}, {row({blue}), 1, 0}},
         {{0, 0, 0, RED}, {1, 0, 0, CLEAR}, {1, 1, 0, BLUE}}},
        {"a header screen of 0 x 0 takes frame 0's size",
         0,
         0,
         {{row({red, green})}, {row({blue}), 1, 0}},
         {{0, 1, 0, GREEN}, {1, 0, 0, RED}, {1, 1, 0, BLUE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(animated_gif_file(c.width, c.height, c.frames));
        ASSERT_TRUE(d.pixels);
        const DecodedPixels& p = *d.pixels;
        // A header screen of 0 takes frame 0's size, so 0 x 0 with a 2 x 1 first frame gives a 2 x
        // 1 canvas.
        const std::uint32_t width = c.width ? c.width : c.frames[0].image.width;
        const std::uint32_t height = c.height ? c.height : c.frames[0].image.height;
        EXPECT_EQ(p.width, width);
        EXPECT_EQ(p.height, height);
        EXPECT_EQ(p.full_width, width);
        EXPECT_EQ(p.full_height, height);
        EXPECT_EQ(p.stride, width * 4);
        EXPECT_EQ(p.orientation, 1);
        // frames excludes the first frame, which sits in data, hence the + 1.
        ASSERT_EQ(p.frames.size() + 1, c.frames.size());
        EXPECT_EQ(p.delays_ms.size(), c.frames.size());
        // Every frame is a whole canvas: 3 x 2 with three frames is 6 * 4 * 3 = 72 bytes.
        EXPECT_EQ(p.bytes, std::uint64_t{width} * height * 4 * c.frames.size());
        for (const auto& frame : p.frames) EXPECT_EQ(frame.size(), p.data.size());
        for (const Probe& probe : c.probes)
            EXPECT_EQ(pixel(p, probe.frame, probe.x, probe.y), probe.expected)
                << "frame " << probe.frame << " at " << probe.x << "," << probe.y;
    }
}

// 0 and 1 hundredths play as 100 ms, other values as they are, a missing control block as 10.
TEST(DecodeAnimation, DelaysInMilliseconds) {
    std::vector<GifFrame> frames;
    // -1 leaves out the control block; 65535 hundredths become 655350 ms.
    for (const int delay : {0, 1, 2, -1, 65535}) frames.push_back({row({red}), 0, 0, delay});
    Decoded d(animated_gif_file(1, 1, frames));
    ASSERT_TRUE(d.pixels);
    EXPECT_EQ(d.pixels->delays_ms, (std::vector<std::uint32_t>{100, 100, 20, 100, 655350}));
}

TEST(DecodeAnimation, HandOffByBoxAndFallbackToTheStillFirstFrame) {
    // 300 canvases of 500 x 500 need more than the 256 MiB an animation may ever take, even
    // under a larger limit; a 4 x 4 canvas needs 64 bytes a frame.
    std::vector<GifFrame> many(300, GifFrame{row({red})});
    // 500 * 500 * 4 is 1,000,000 bytes a canvas, and 300 canvases make 300,000,000, above the
    // 268,435,456 bytes of 256 MiB.
    const std::string large = animated_gif_file(500, 500, many);
    const std::string three = animated_gif_file(
        4, 4, {{solid_image(4, 4, red)}, {solid_image(4, 4, green)}, {solid_image(4, 4, blue)}});
    struct Case {
        const char* name;
        std::string gif;
        std::uint64_t limit;
        std::uint32_t box_width, box_height;
        std::size_t frames;  // 0: still
    };
    // The box cases put the line at a width of 160: 160 x 90 animates, while 159 x 900 falls back
    // to the still frame despite its greater height.
    const std::vector<Case> cases = {
        {"no box", two_frames(), LIMIT, 0, 0, 2},
        {"box 160 wide", two_frames(), LIMIT, 160, 90, 2},
        {"box 159 wide", two_frames(), LIMIT, 159, 900, 0},
        {"box of 0 height is no box", two_frames(), LIMIT, 100, 0, 2},
        {"single frame", animated_gif_file(2, 1, {{row({red, red})}}), LIMIT, 0, 0, 0},
        {"above 256 MiB", large, LIMIT, 0, 0, 0},
        {"all frames fit the limit exactly", three, 3 * 64, 0, 0, 3},
        {"one byte short", three, 3 * 64 - 1, 0, 0, 0},
        {"first frame larger than the screen",
         animated_gif_file(1, 1, {{row({red, red})}, {row({green})}}), LIMIT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(c.gif, c.limit, c.box_width, c.box_height);
        ASSERT_TRUE(d.pixels);
        EXPECT_EQ(d.hr, 0);
        EXPECT_FALSE(d.over_budget);
        const DecodedPixels& p = *d.pixels;
        // A still keeps a single canvas, has no delays, and shows the red of each fixture's first
        // frame at (0, 0).
        if (c.frames == 0) {
            EXPECT_TRUE(p.frames.empty());
            EXPECT_TRUE(p.delays_ms.empty());
            EXPECT_EQ(p.bytes, std::uint64_t{p.width} * p.height * 4);
            EXPECT_EQ(pixel(p, 0, 0, 0), RED);
        } else {
            EXPECT_EQ(p.frames.size() + 1, c.frames);
            EXPECT_EQ(p.delays_ms.size(), c.frames);
        }
    }
}

// A frame that cannot be decoded, or is larger than the screen, ends the animation: the frames
// before it stay. With only the first frame left the record is a still picture with one delay.
// A still that stands for an animation says so, so that a caller with a larger limit can try
// again; a still the box asked for, or of a single frame, does not.
TEST(DecodeAnimation, StillInPlaceOfAnAnimationIsMarked) {
    const std::string three = animated_gif_file(
        4, 4, {{solid_image(4, 4, red)}, {solid_image(4, 4, green)}, {solid_image(4, 4, blue)}});
    struct Case {
        const char* name;
        std::string gif;
        std::uint64_t limit;
        std::uint32_t box_width;
        bool marked;
    };
    const Case cases[] = {
        {"animation", three, 3 * 64, 0, false},
        {"over the limit", three, 3 * 64 - 1, 0, true},
        {"box too narrow to animate", three, LIMIT, 159, false},
        {"single frame", animated_gif_file(2, 1, {{row({red, red})}}), LIMIT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whenever a width is given, the height is 900, since a height of 0 would mean no box and
        // the animation would play.
        Decoded d(c.gif, c.limit, c.box_width, c.box_width ? 900 : 0);
        ASSERT_TRUE(d.pixels);
        EXPECT_EQ(d.pixels->still_of_animation, c.marked);
    }
}

TEST(DecodeAnimation, DamagedFrameKeepsTheFramesBeforeIt) {
    const std::vector<GifFrame> frames = {
        {row({red, red})}, {row({green, green})}, {row({blue, blue})}, {row({red, blue})}};
    const std::string whole = animated_gif_file(2, 1, frames);
    // Cuts the file a few bytes into the image data of frame `index`, after its control
    // extension (8 bytes) and descriptor (10 bytes).
    const auto cut_in_frame = [&](int index) {
        std::size_t at = 0;
        // Finds the next graphic control extension, introducer 0x21, label 0xF9, block size 4.
        // Each search starts one byte past the last match, so the loop stops at the extension of
        // frame index.
        for (int i = 0; i <= index; ++i) at = whole.find("\x21\xF9\x04", at + 1);
        // Keeps the extension and descriptor whole, plus 3 bytes of image data.
        return whole.substr(0, at + 8 + 10 + 3);
    };
    struct Case {
        const char* name;
        std::string gif;
        std::size_t frames;
    };
    const std::vector<Case> cases = {
        {"third frame cut short", cut_in_frame(2), 2},
        {"second frame cut short", cut_in_frame(1), 1},
        {"third frame wider than the screen",
         animated_gif_file(2, 1, {frames[0], frames[1], {row({red, red, red})}, frames[3]}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(c.gif);
        ASSERT_TRUE(d.pixels);
        const DecodedPixels& p = *d.pixels;
        EXPECT_EQ(p.frames.size() + 1, c.frames);
        EXPECT_EQ(p.delays_ms.size(), c.frames);
        // Each kept frame is a 2 x 1 canvas of 8 bytes.
        EXPECT_EQ(p.bytes, 2 * 4 * c.frames);
        EXPECT_EQ(pixel(p, 0, 0, 0), RED);
        if (c.frames > 1) {
            // The second frame is green at (1, 0) and differs from the red first frame, so this
            // shows frame 1 was really kept.
            EXPECT_EQ(pixel(p, 1, 1, 0), GREEN);
        }
    }
}

}  // namespace
