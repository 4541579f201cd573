// Inputs the fuzz harness (tests/fuzz) found crashing, hanging or exhausting memory: each must
// now decode to null or to whole pixels, under ASan and UBSan, in every way the viewer reads it.

#include <gtest/gtest.h>

#include <filesystem>

#include "decode/decode_image.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t BYTE_LIMIT = std::uint64_t{1} << 28;

void expect_whole(const std::shared_ptr<DecodedPixels>& pixels) {
    if (!pixels) return;
    EXPECT_GT(pixels->width, 0u);
    EXPECT_GT(pixels->height, 0u);
    EXPECT_EQ(pixels->data.size(), std::size_t{pixels->stride} * pixels->height);
}

TEST(CodecFuzzRegression, EveryKeptInputDecodesToNullOrPixels) {
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    ASSERT_TRUE(factory);
    const fs::path folder = fs::path(TAVREL_SOURCE_DIR) / "tests/fixtures/fuzz";
    ASSERT_TRUE(fs::is_directory(folder));
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        std::int32_t hr = 0;
        bool over_budget = false;
        expect_whole(decode_image(factory.get(), path, BYTE_LIMIT, 1920, 1080, &hr, &over_budget));
        expect_whole(decode_image(factory.get(), path, BYTE_LIMIT, 0, 0, &hr, &over_budget));
        expect_whole(decode_thumbnail(factory.get(), path, 160));
    }
}

}  // namespace
