#include "folder/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <shlwapi.h>

#include "platform/win32/wide.h"
#endif

namespace {

struct Ordered {
    const char* before;
    const char* after;
};

#ifdef _WIN32
// Windows sorts as Explorer does, by StrCmpLogicalW in the user's locale whatever the argument
// says; names it finds equal by their bytes.
bool explorer_puts_first(const std::string& a, const std::string& b) {
    const int order = StrCmpLogicalW(platform::win32::widen(a).c_str(), platform::win32::widen(b).c_str());
    return order != 0 ? order < 0 : a < b;
}
#endif

// Both input orders must come out as {before, after}; on Windows as StrCmpLogicalW puts them.
void expect_ordered(const Ordered& c, const std::string& locale) {
    std::vector<std::string> expected = {c.before, c.after};
#ifdef _WIN32
    if (!explorer_puts_first(c.before, c.after)) std::swap(expected[0], expected[1]);
#endif
    for (bool swapped : {false, true}) {
        std::vector<std::string> names = {c.before, c.after};
        if (swapped) std::swap(names[0], names[1]);
        sort_natural(names, locale);
        EXPECT_EQ(names, expected) << c.before << " < " << c.after << " in '" << locale << "'";
    }
}

// The order StrCmpLogicalW's documentation shows, on every platform.
TEST(NaturalOrder, SortsTheDocumentedExampleAsExplorerDoes) {
    const std::vector<std::string> documented = {"2string", "3string", "20string",
                                                 "st2ring", "st3ring", "st20ring",
                                                 "string2", "string3", "string20"};
    std::vector<std::string> names = documented;
    std::reverse(names.begin(), names.end());
    sort_natural(names, "");
    EXPECT_EQ(names, documented);
}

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
        {"a_b.jpg", "a-b.jpg"},
        {"a_b.jpg", "ab.jpg"},
        {"img 3.jpg", "img2.jpg"},
        {"img 3.jpg", "img10.jpg"},
        {"img-2.jpg", "img-10.jpg"},
        {"2019-02-01.jpg", "2019-10-01.jpg"},
        {"v1.2.jpg", "v1.10.jpg"},
        {"caf\xC3\xA9"
         "2.jpg",
         "caf\xC3\xA9"
         "10.jpg"},
        {"IMG1.jpg", "img1.jpg"},    // equal but for case: bytes decide
        {"img007.jpg", "img7.jpg"},  // equal value: bytes decide
        // Accented letters sort beside their base letter, whatever their case.
        {"Oase.jpg", "\xC3\x96lbild10.jpg"},            // Oase < Ölbild10
        {"\xC3\xB6lbild2.jpg", "\xC3\x96lbild10.jpg"},  // ölbild2 < Ölbild10
        {"\xC3\x96lbild10.jpg", "Pferd.jpg"},           // Ölbild10 < Pferd
        {"\xC3\x84rger.jpg", "zebra.jpg"},              // Ärger < zebra
        {"\xC3\x89"
         "clair.jpg",
         "eden.jpg"},                                 // Éclair < eden
        {"resume.jpg", "r\xC3\xA9sum\xC3\xA9.jpg"},   // the accent counts
        {"r\xC3\xA9sum\xC3\xA9.jpg", "Resumes.jpg"},  // but after the letters
        // German sharp s collates as "ss".
        {"Ma\xC3\x9F.jpg", "Mast.jpg"},  // Maß < Mast
        {"stra\xC3\x9F"
         "e2.jpg",
         "strasse10.jpg"},  // straße2 < strasse10
        {"Masse.jpg",
         "Ma\xC3\x9F"
         "e.jpg"},  // equal but for ß: bytes decide
        // Greek after Latin, in its own alphabet, case-insensitive.
        {"zebra.jpg", "\xCE\xAC\xCE\xBB\xCF\x86\xCE\xB1.jpg"},  // zebra < άλφα
        {"\xCE\xAC\xCE\xBB\xCF\x86\xCE\xB1.jpg",
         "\xCE\x92\xCE\xAE\xCF\x84\xCE\xB1.jpg"},  // άλφα < Βήτα
        {"\xCF\x83"
         "2.jpg",
         "\xCE\xA3"
         "10.jpg"},  // σ2 < Σ10
        // Full-width digit runs count by value too.
        {"img\xEF\xBC\x92.jpg", "img10.jpg"},             // img２ < img10
        {"img9.jpg", "img\xEF\xBC\x91\xEF\xBC\x90.jpg"},  // img9 < img１０
        {"img2.jpg", "img\xEF\xBC\x92.jpg"},              // same value: bytes decide
        {"a\xFF"
         "1.jpg",
         "a\xFF"
         "2.jpg"},  // not UTF-8: still by value
    };
    for (const Ordered& c : cases) expect_ordered(c, "");
}

TEST(NaturalOrder, FollowsTheLocale) {
    // Swedish puts Ö after Z; German and the root collation put it beside O.
    // Windows: the user's locale (English in the test prefix) whatever the argument.
    const Ordered swedish = {"zebra.jpg", "\xC3\x96lbild.jpg"};
    const Ordered german = {"\xC3\x96lbild.jpg", "zebra.jpg"};
    expect_ordered(swedish, "sv_SE.UTF-8");
    expect_ordered(german, "de_DE.UTF-8@euro");
    expect_ordered(german, "C");
    expect_ordered(german, "xx_YY.UTF-8");  // unknown: the root collation
}

TEST(NaturalOrder, NamesEqualButForCaseAndZerosSortTheSameFromAnyStart) {
    std::vector<std::string> names = {"img1.jpg", "IMG1.jpg",   "img01.jpg",
                                      "Img1.jpg", "img001.JPG", "img2.jpg"};
    std::sort(names.begin(), names.end());
    std::vector<std::string> first;
    do {
        std::vector<std::string> sorted = names;
        sort_natural(sorted, "");
        if (first.empty()) first = sorted;
        ASSERT_EQ(sorted, first);
    } while (std::next_permutation(names.begin(), names.end()));
    EXPECT_EQ(first.back(), "img2.jpg");
}

TEST(NaturalOrder, IdenticalNamesAndEmptyListsSurvive) {
    std::vector<std::string> none;
    sort_natural(none, "");
    EXPECT_TRUE(none.empty());
    std::vector<std::string> twins = {"", "b10", "\xC3\x84", "b10", ""};
    sort_natural(twins, "");
    EXPECT_EQ(twins, (std::vector<std::string>{"", "", "\xC3\x84", "b10", "b10"}));
}

}  // namespace
