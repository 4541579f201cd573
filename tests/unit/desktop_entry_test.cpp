// The desktop entry offers exactly the types the folder listing accepts, under the names the
// desktop's MIME database gives those extensions.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "folder/mime_types.h"
#include "folder/supported_formats.h"

namespace {

using List = std::vector<std::string>;

// Empty pieces are dropped, so a trailing separator, as on a desktop entry's MimeType line, adds
// no empty entry.
List split(const std::string& text, char separator) {
    List pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, separator);)
        if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// Reads the entry at the path that TAVREL_DESKTOP_ENTRY names and splits its first MimeType line
// after the 9 characters of the key; a missing file or line gives an empty list.
List desktop_mime_types() {
    std::ifstream entry(TAVREL_DESKTOP_ENTRY);
    for (std::string line; std::getline(entry, line);)
        if (line.starts_with("MimeType=")) return split(line.substr(9), ';');
    return {};
}

// shared-mime-info: "weight:type:*.ext" lines, and "alias canonical" lines.
std::map<std::string, std::string> read_pairs(const char* path, char separator, bool globs) {
    // For globs the key is the extension with its leading dot, from a "*.ext" field, and the value
    // the type in the second field; emplace keeps the first line seen for an extension, so later
    // duplicates are ignored.
    std::map<std::string, std::string> pairs;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        List fields = split(line, separator);
        if (globs && fields.size() >= 3 && fields[2].starts_with("*."))
            pairs.emplace(fields[2].substr(1), fields[1]);
        if (!globs && fields.size() == 2) pairs.emplace(fields[0], fields[1]);
    }
    return pairs;
}

// The entry must list exactly the types mime_types_of gives the supported extensions, in the same
// order, and every extension must have a type.
TEST(DesktopEntry, MimeTypesAreThoseOfTheListedExtensions) {
    List unknown;
    List expected = mime_types_of(supported_extensions(), unknown);
    EXPECT_TRUE(unknown.empty()) << "no MIME type for " << unknown.front();
    EXPECT_EQ(desktop_mime_types(), expected);
    for (const char* always :
         {"image/jpeg", "image/png", "image/gif", "image/bmp", "image/tiff", "image/webp"})
        EXPECT_NE(std::find(expected.begin(), expected.end(), always), expected.end()) << always;
}

// Reads the shared-mime-info files under /usr/share/mime, so the test needs that database
// installed on the machine running it.
TEST(DesktopEntry, EveryExtensionMapsToTheTypeTheMimeDatabaseGivesIt) {
    auto globs = read_pairs("/usr/share/mime/globs2", ':', true);
    auto aliases = read_pairs("/usr/share/mime/aliases", ' ', false);
    ASSERT_FALSE(globs.empty()) << "shared-mime-info is not installed";
    // An alias maps to its canonical type; any type not in the aliases file is its own canonical
    // name.
    auto canonical = [&](const std::string& type) {
        auto alias = aliases.find(type);
        return alias == aliases.end() ? type : alias->second;
    };
    for (const std::string& extension : supported_extensions()) {
        auto glob = globs.find(extension);
        if (glob == globs.end()) continue;  // the database does not know it; no file gets it
        bool offered = false;
        // An extension may offer several types; it passes if any of them matches the database's
        // type once both are made canonical.
        for (std::string_view type : mime_types_of_extension(extension))
            offered |= canonical(std::string(type)) == canonical(glob->second);
        EXPECT_TRUE(offered) << extension << " is " << glob->second << " in the MIME database";
    }
}

// .jpg and .jpeg both give image/jpeg, which is listed only once; extensions with no mapping are
// collected in the order given, and the lookup is case-sensitive.
TEST(MimeTypes, ListsEachTypeOnceAndReportsUnknownExtensions) {
    List unknown;
    List types = mime_types_of({".jpg", ".jpeg", ".heic", ".hif", ".xyz", ".PNG"}, unknown);
    EXPECT_EQ(types, (List{"image/jpeg", "image/heif", "image/heic"}));
    EXPECT_EQ(unknown, (List{".xyz", ".PNG"}));  // extensions arrive lower-cased
}

}  // namespace
