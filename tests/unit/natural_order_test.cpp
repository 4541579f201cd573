#include "folder/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Ordered {
    const char* before;
    const char* after;
};

TEST(NaturalOrder, OrdersPairs) {
    const Ordered cases[] = {
        {"img2.jpg", "img10.jpg"},
        {"img9.jpg", "img0010.jpg"},
        {"img002.jpg", "img10.jpg"},
        {"a.jpg", "B.PNG"},  // a byte comparison would put B first
        {"apple.jpg", "Banana.jpg"},
        {"1.jpg", "a.jpg"},
        {"alpha.jpg", "beta.jpg"},
        {"abc.jpg", "abcd.jpg"},
        {"abc", "abc1"},
        {"x99999999999999999999999.jpg", "x100000000000000000000000.jpg"},
        {"x000000000000000000000000000000000001.jpg", "x2.jpg"},
        {"y18446744073709551615.jpg", "y18446744073709551616.jpg"},
        {"img.jpg", "img1.jpg"},
        {"a-b.jpg", "a.jpg"},
        {"img-2.jpg", "img-10.jpg"},
        {"2019-02-01.jpg", "2019-10-01.jpg"},
        {"v1.2.jpg", "v1.10.jpg"},
        {"zebra.jpg", "\xC3\x84rger.jpg"},  // non-ASCII bytes after ASCII letters
        {"caf\xC3\xA9" "2.jpg", "caf\xC3\xA9" "10.jpg"},
        {"IMG1.jpg", "img1.jpg"},  // equal but for case: bytes decide
        {"img007.jpg", "img7.jpg"},  // equal value: bytes decide
    };
    for (const Ordered& c : cases) {
        EXPECT_LT(natural_compare(c.before, c.after), 0) << c.before << " < " << c.after;
        EXPECT_GT(natural_compare(c.after, c.before), 0) << c.after << " > " << c.before;
    }
}

TEST(NaturalOrder, OnlyIdenticalNamesCompareEqual) {
    for (const char* name : {"", "img10.jpg", "000", "\xC3\x84"})
        EXPECT_EQ(natural_compare(name, name), 0) << name;
}

TEST(NaturalOrder, NamesEqualButForCaseAndZerosSortTheSameFromAnyStart) {
    std::vector<std::string> names = {"img1.jpg", "IMG1.jpg", "img01.jpg", "Img1.jpg", "img001.JPG",
                                      "img2.jpg"};
    std::sort(names.begin(), names.end());
    std::vector<std::string> first;
    do {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end(), natural_less);
        if (first.empty()) first = sorted;
        ASSERT_EQ(sorted, first);
    } while (std::next_permutation(names.begin(), names.end()));
    EXPECT_EQ(first.back(), "img2.jpg");
}

TEST(NaturalOrder, EqualsIgnoringCase) {
    EXPECT_TRUE(equals_ignoring_case("/P/IMG_1.Jpg", "/p/img_1.jPG"));
    EXPECT_FALSE(equals_ignoring_case("/p/a.jpg", "/p/a.jpeg"));
    EXPECT_FALSE(equals_ignoring_case("\xC3\x84", "\xC3\xA4"));  // only A to Z fold
}

}  // namespace
