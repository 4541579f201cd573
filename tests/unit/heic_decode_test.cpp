// HEIC pictures, single or in grids of tiles, turned, mirrored or cropped, in every chroma: what
// the codec gives, turned as it reports, must look as libheif's own RGB decode of the same file,
// box-averaged to each size the codec offers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decode/decode_image.h"
#include "decode/orientation.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/hevc_grid.h"
#include "platform/imaging.h"
#include "support/heic_grid.h"
#include "support/image_fixtures.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"

// AddressSanitizer keeps freed blocks resident (256 MB of them by default); a grid decodes each
// tile with a decoder of its own, so the memory measure would count every one. A small
// quarantine keeps the measure to what is really live.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;

// Colour detail at the scale of single pixels on a smooth gradient kept clear of black and white:
// in the left half rows alternate between two colours either side of it (4:2:2 keeps them, 4:2:0
// averages them to the gradient), in the right half columns do (only 4:4:4 keeps them).
TestImage detailed_image(std::uint32_t width, std::uint32_t height) {
    TestImage image = gradient_image(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const int sign = ((x < width / 2 ? y : x) % 2) == 0 ? 1 : -1;
            const int change[3] = {-25 * sign, -25 * sign, 50 * sign};
            std::uint8_t* p = image.at(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(60 + p[c] * 135 / 255 + change[c]);
        }
    return image;
}

// Saturated colour blocks 5 x 3, their edges on odd and even columns and rows, so that many a
// chroma sample of 4:2:0 and 4:2:2 spans two colours.
TestImage block_image(std::uint32_t width, std::uint32_t height) {
    static constexpr std::uint8_t colours[6][3] = {{0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                                   {0, 255, 255}, {255, 255, 0}, {255, 0, 255}};
    TestImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(image.at(x, y), colours[((x + 1) / 5 * 7 + (y + 1) / 3 * 3) % 6], 3);
    return image;
}

class HeicDecode : public testing::Test {
  protected:
    TempFolder folder;
    platform::ImagingFactoryPtr factory =
        platform::create_imaging_factory(platform::DecodeUse::on_screen);

    // The largest difference of any byte between the codec's pixels, reduced by 1, 2 and 4 (the
    // sizes it offers for them), and libheif's full-size decode averaged over the same blocks of
    // the stored picture. Unreduced, the codec's pixels are compared turned by the orientation
    // it reports; the blocks of a reduction follow that orientation too, so that they stay the
    // same blocks when the picture's sides are no multiples of the factor.
    int worst_against_libheif(const std::string& heic) {
        std::int32_t hr = 0;
        const platform::ImageDecoderPtr decoder =
            platform::open_image(factory.get(), folder.write("p.heic", heic), &hr);
        EXPECT_TRUE(decoder) << std::hex << hr;
        if (!decoder) return 255;
        const platform::ImageSize stored = platform::frame_size(*decoder);
        const std::uint32_t turn = orientation_transform(read_orientation(*decoder));
        platform::ImageSize shown_size;
        const std::vector<std::uint8_t> shown = libheif_reduced(heic, 1, &shown_size);
        // Which stored pixel each shown one is.
        std::vector<std::uint8_t> indexes(std::size_t{stored.width} * stored.height * 4);
        for (std::uint32_t i = 0; i < stored.width * stored.height; ++i)
            std::memcpy(&indexes[std::size_t{i} * 4], &i, 4);
        std::vector<std::uint8_t> shown_indexes;
        flip_rotate(indexes, stored, turn, &shown_indexes);
        if (shown_indexes.size() != shown.size()) {
            ADD_FAILURE() << "shown " << shown_size.width << "x" << shown_size.height;
            return 255;
        }
        int worst = 0;
        for (const std::uint32_t factor : {1u, 2u, 4u}) {
            SCOPED_TRACE(testing::Message() << "reduced by " << factor);
            const platform::ImageSize size{(stored.width + factor - 1) / factor,
                                           (stored.height + factor - 1) / factor};
            // Asked for a little less, the codec offers this size and no smaller one.
            EXPECT_EQ(platform::closest_reduced_size(*decoder, {size.width - 1, size.height - 1}),
                      size);
            std::vector<std::uint8_t> got(std::size_t{size.width} * size.height * 4);
            EXPECT_EQ(platform::decode_frame(*decoder, size, got), 0);
            std::vector<std::uint32_t> sums(got.size()), counts(got.size() / 4);
            for (std::size_t i = 0; i < shown.size() / 4; ++i) {
                std::uint32_t index = 0;
                std::memcpy(&index, &shown_indexes[i * 4], 4);
                const std::size_t block = std::size_t{index % stored.width / factor} +
                                          std::size_t{index / stored.width / factor} * size.width;
                ++counts[block];
                for (std::size_t c = 0; c < 4; ++c) sums[block * 4 + c] += shown[i * 4 + c];
            }
            for (std::size_t i = 0; i < got.size(); ++i) {
                const std::uint32_t count = counts[i / 4];
                const int want = static_cast<int>((sums[i] + count / 2) / count);
                worst = std::max(worst, std::abs(int{got[i]} - want));
            }
        }
        return worst;
    }
};

// Single pictures as libheif writes them: odd sides (stored as a grid of one tile), alpha, every
// orientation (as irot and imir boxes), planes of megabytes (the decoder's huge-page block).
TEST_F(HeicDecode, LibheifWrittenPicturesAsLibheifShowsThem) {
    struct Case {
        bool alpha;
        platform::ImageSize side;
        int orientation;
    };
    const Case cases[] = {
        {false, {67, 45}, 1}, {false, {64, 48}, 1}, {true, {67, 45}, 1},      {true, {64, 48}, 1},
        {false, {96, 64}, 1}, {false, {96, 64}, 2}, {false, {96, 64}, 3},     {false, {96, 64}, 4},
        {false, {96, 64}, 5}, {false, {96, 64}, 6}, {false, {96, 64}, 7},     {false, {96, 64}, 8},
        {true, {96, 64}, 6},  {false, {67, 45}, 6}, {false, {1536, 1088}, 1},
    };
    for (const auto& [alpha, side, orientation] : cases) {
        SCOPED_TRACE(testing::Message()
                     << side.width << "x" << side.height << (alpha ? " with alpha" : "")
                     << " orientation " << orientation);
        const std::string heic =
            heic_file(gradient_image(side.width, side.height), alpha, orientation);
        if (heic.empty()) GTEST_SKIP() << "no HEVC encoder installed";
        EXPECT_LE(worst_against_libheif(heic), 3);
    }
}

// Each chroma on each way through the codec: a plain picture, a grid of one tile, grids whose
// last column and row are cut, turned, mirrored and cropped pictures; with colour detail at the
// scale of single pixels, and with saturated colours whose edges split chroma samples (where
// lossy coding leaves colours outside what RGB holds, so that clipping shows).
TEST_F(HeicDecode, EveryChromaOnEveryPathAsLibheifShowsIt) {
    struct Path {
        const char* what;
        platform::ImageSize side;
        HeicLayout layout;
    };
    const Path paths[] = {
        {"plain", {96, 64}, {.grid = false}},
        {"one-tile grid", {61, 45}, {.tile_width = 64, .tile_height = 64}},
        {"3 x 2 grid, last tiles cut", {150, 100}, {.tile_width = 64, .tile_height = 64}},
        {"irot", {96, 64}, {.grid = false, .turns = {{false, 1}}}},
        {"imir", {96, 64}, {.grid = false, .turns = {{true, 0}}}},
        {"imir about the horizontal axis", {96, 64}, {.grid = false, .turns = {{true, 1}}}},
        {"irot then imir", {96, 64}, {.grid = false, .turns = {{false, 3}, {true, 0}}}},
        {"grid, irot then imir", {150, 100}, {.turns = {{false, 3}, {true, 0}}}},
        {"clap", {96, 64}, {.grid = false, .clap = true}},
        {"grid, clap and irot", {150, 100}, {.turns = {{false, 2}}, .clap = true}},
    };
    struct Pattern {
        const char* what;
        TestImage (*make)(std::uint32_t width, std::uint32_t height);
    };
    const Pattern patterns[] = {{"fine detail", detailed_image}, {"colour blocks", block_image}};
    for (const auto& [what, make] : patterns) {
        const TestImage images[] = {make(96, 64), make(61, 45), make(150, 100)};
        for (const char* chroma : {"420", "422", "444"})
            for (const Path& path : paths) {
                SCOPED_TRACE(testing::Message() << what << ", " << path.what << ", " << chroma);
                HeicLayout layout = path.layout;
                layout.chroma = chroma;
                const TestImage& image =
                    *std::find_if(std::begin(images), std::end(images),
                                  [&](const TestImage& i) { return i.width == path.side.width; });
                const std::string heic = heic_grid_file(image, layout);
                if (heic.empty()) GTEST_SKIP() << "no HEVC encoder installed";
                const int worst = worst_against_libheif(heic);
                EXPECT_LE(worst, 3);
                RecordProperty(std::string(what) + ", " + path.what + " " + chroma, worst);
            }
    }
}

// Rows kept as they come; stops after `stop_after` calls when that is not 0.
struct KeptRows {
    std::vector<std::uint8_t> bytes{};
    std::uint32_t row_bytes = 0;
    std::uint32_t calls = 0;
    std::uint32_t stop_after = 0;
};

bool keep_rows(void* context, const std::uint8_t* rows, std::uint32_t count) {
    auto* kept = static_cast<KeptRows*>(context);
    if (rows)
        kept->bytes.insert(kept->bytes.end(), rows, rows + std::size_t{count} * kept->row_bytes);
    return ++kept->calls != kept->stop_after;
}

// However many threads decode the tiles (the calling one alone, or more than there are tiles),
// the rows are the same and come in order; a sink that says stop ends the decode at once.
TEST(HeicGrid, SameRowsOnAnyNumberOfThreadsAndAStopIsHeard) {
    const std::string heic = heic_grid_file(detailed_image(300, 200), {});
    if (heic.empty()) GTEST_SKIP() << "no HEVC encoder installed";
    const auto* begin = reinterpret_cast<const std::uint8_t*>(heic.data());
    platform::codecs::HevcImage grid;
    ASSERT_TRUE(platform::codecs::find_hevc_image({begin, heic.size()}, &grid));
    ASSERT_EQ(grid.tiles.size(), 20u);
    platform::codecs::GridColours colours;
    for (const std::uint32_t factor : {1u, 4u}) {
        std::vector<std::uint8_t> first;
        for (const std::uint32_t threads : {1u, 2u, 8u, 64u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, reduced by " << factor);
            KeptRows kept{.row_bytes = (300 + factor - 1) / factor * 4};
            bool gave_rows = false;
            ASSERT_EQ(platform::codecs::give_hevc_grid_rows(grid, colours, factor, threads,
                                                            {keep_rows, &kept}, &gave_rows),
                      0);
            EXPECT_TRUE(gave_rows);
            ASSERT_EQ(kept.bytes.size(),
                      std::size_t{kept.row_bytes} * ((200 + factor - 1) / factor));
            if (first.empty()) first = kept.bytes;
            EXPECT_EQ(kept.bytes, first);
            KeptRows stopping{.row_bytes = kept.row_bytes, .stop_after = 1};
            EXPECT_EQ(platform::codecs::give_hevc_grid_rows(grid, colours, factor, threads,
                                                            {keep_rows, &stopping}, &gave_rows),
                      platform::IMAGING_CANCELLED);
            EXPECT_EQ(stopping.calls, 1u);
        }
    }
}

// Grids whose boxes do not add up give a failure, or a picture when the tiles they name are
// whole, never a crash or memory beyond what the picture needs.
TEST_F(HeicDecode, DamagedGridsFailCleanly) {
    enum class Gives { picture, failure, either };
    struct Case {
        const char* what;
        void (*spoil)(HeicGridBoxes&);
        Gives gives;
    };
    const Case cases[] = {
        {"rows and columns absurd", [](HeicGridBoxes& g) { g.rows = g.columns = 256; },
         Gives::failure},
        {"absurd, and 16384 x 16384",
         [](HeicGridBoxes& g) {
             g.rows = g.columns = 256;
             g.width = g.height = 16384;
             g.tile_ids.assign(65535, g.tile_ids[0]);
         },
         Gives::failure},
        {"a tile missing", [](HeicGridBoxes& g) { g.tile_ids.pop_back(); }, Gives::failure},
        {"a tile out of range", [](HeicGridBoxes& g) { g.tile_ids[1] = 999; }, Gives::failure},
        {"the grid its own tile", [](HeicGridBoxes& g) { g.tile_ids[0] = 1; }, Gives::failure},
        {"tiles said larger", [](HeicGridBoxes& g) { g.tile_width = g.tile_height = 72; },
         Gives::either},
        {"tiles said smaller", [](HeicGridBoxes& g) { g.tile_width = g.tile_height = 56; },
         Gives::either},
        {"one tile everywhere", [](HeicGridBoxes& g) { g.tile_ids.assign(6, g.tile_ids[0]); },
         Gives::picture},
    };
    const TestImage image = detailed_image(150, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string heic = heic_grid_file(image, {}, c.spoil);
        if (heic.empty()) GTEST_SKIP() << "no HEVC encoder installed";
        const std::string path = folder.write("g.heic", heic);
        std::int32_t hr = 0;
        std::shared_ptr<DecodedPixels> pixels;
        const long grown = peak_growth_kib(
            [&] { pixels = decode_image(factory.get(), path, LIMIT, 1920, 1080, &hr, nullptr); });
        EXPECT_LT(grown, 100 * 1024);
        if (c.gives != Gives::either) {
            EXPECT_EQ(pixels != nullptr, c.gives == Gives::picture) << std::hex << hr;
        }
        EXPECT_TRUE(pixels || hr != 0);
        pixels.reset();
        EXPECT_LT(peak_growth_kib([&] { pixels = decode_thumbnail(factory.get(), path, 160); }),
                  100 * 1024);
    }
}

}  // namespace
