/*
 * Checks how codec-reported extensions become the supported list, and how paths are matched
 * against that list. Per the cases: entries are lowered, empty and bare "." entries are dropped,
 * and entries that differ only in case collapse to their first spelling. The fixed eight follow
 * the codec entries unless already present. The live list is then checked against the same
 * builder, and whole paths are checked by their final extension.
 */
#include "folder/supported_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/imaging.h"

namespace {

using List = std::vector<std::string>;

// The eight extensions every list ends with, in this order, whatever the codecs report.
const List fixed = {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".webp", ".gif"};

// Builds an expected list the way the builder orders it. For example {".png", ".jxl"} gives .png,
// .jxl, .jpg, .jpeg, .bmp, .tif, .tiff, .webp, .gif, since .png is already there.
List with_fixed(List head) {
    for (const std::string& extension : fixed)
        if (std::find(head.begin(), head.end(), extension) == head.end()) head.push_back(extension);
    return head;
}

TEST(SupportedFormats, BuildsListFromCodecExtensions) {
    struct Case {
        List codecs;
        List expected;
    };
    const Case cases[] = {
        {{}, fixed},
        {{".heic", ".heif"}, with_fixed({".heic", ".heif"})},
        {{"JPG", "JPEG"}, fixed},
        {{"", ".", ".avif", ""}, with_fixed({".avif"})},
        {{".png", ".PNG", "png", ".jxl"}, with_fixed({".png", ".jxl"})},
        {{".JPĠ"}, with_fixed({".jpĠ"})},  // only A to Z are lowered
    };
    for (const Case& c : cases) EXPECT_EQ(build_extension_list(c.codecs), c.expected);
}

TEST(SupportedFormats, ListIsTheCodecsExtensionsThenTheFixedEightOnce) {
    const List& list = supported_extensions();
    for (const std::string& extension : fixed)
        EXPECT_EQ(std::count(list.begin(), list.end(), extension), 1) << extension;
    // The list must come from the platform's codec extensions through the same builder, with no
    // other source.
    EXPECT_EQ(list, build_extension_list(platform::codec_extensions()));
}

TEST(SupportedFormats, CanonHifIsListedWithHeicAndHeif) {
    const List& list = supported_extensions();
    auto heic = std::find(list.begin(), list.end(), ".heic");
    // The .heic entry and its decoder both depend on the machine, so the test skips rather than
    // fails without them.
    if (heic == list.end() || !platform::extension_decodable(".heic"))
        GTEST_SKIP() << "libheif has no HEVC decoder here";
    // Checked first so that heic + 3 cannot pass the end when the three are built into a list.
    ASSERT_LE(heic + 3, list.end());
    EXPECT_EQ((List{heic, heic + 3}), (List{".heic", ".heif", ".hif"}));
    EXPECT_TRUE(is_supported_image("/photos/IMG_0001.HIF"));
}

// The cases include trailing dots, a later suffix, trailing spaces and dotted folder names; only a
// listed extension ending the name counts, in any letter case.
TEST(SupportedFormats, RecognisesImagePaths) {
    struct Case {
        const char* path;
        bool supported;
    };
    const Case cases[] = {
        {"/photos/IMG_0001.JPG", true},
        {"/photos/scan.TiFf", true},
        {"/photos/.c.gif", true},
        {"relative.webp", true},
        {"/photos/Pics.old/README", false},
        {"C:\\Pics.old\\README", false},
        {"/photos/name.", false},
        {"/photos/photo.jpeg.bak", false},
        {"/photos/photo.jpg ", false},
        {"/photos/noext", false},
        {"", false},
        {".", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_supported_image(c.path), c.supported) << c.path;
}

}  // namespace
