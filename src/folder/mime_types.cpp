/*
 * Maps file extensions to freedesktop MIME types through a fixed table in which each extension has
 * up to two types, searched linearly. mime_types_of_extension returns the non-empty types of one
 * extension, extensions_with_known_types lists the table's extensions in order, and mime_types_of
 * merges the types of many extensions without repeats while reporting the extensions the table
 * lacks.
 */
#include "folder/mime_types.h"

#include <algorithm>
#include <array>

namespace {

struct ExtensionTypes {
    std::string_view extension;
    std::array<std::string_view, 2> types;  // the second may be empty
};

// image/heic is an alias of image/heif in shared-mime-info; file managers send either.
constexpr ExtensionTypes known[] = {
    {".jpg", {"image/jpeg"}},  {".jpeg", {"image/jpeg"}}, {".jpe", {"image/jpeg"}},
    {".jfif", {"image/jpeg"}}, {".png", {"image/png"}},   {".gif", {"image/gif"}},
    {".bmp", {"image/bmp"}},   {".dib", {"image/bmp"}},   {".tif", {"image/tiff"}},
    {".tiff", {"image/tiff"}}, {".webp", {"image/webp"}}, {".heic", {"image/heif", "image/heic"}},
    {".heif", {"image/heif"}}, {".hif", {"image/heif"}},  {".avif", {"image/avif"}},
    {".jxl", {"image/jxl"}},
};

}  // namespace

std::vector<std::string_view> mime_types_of_extension(std::string_view extension) {
    std::vector<std::string_view> types;
    for (const ExtensionTypes& entry : known)
        if (entry.extension == extension)
            for (std::string_view type : entry.types)
                if (!type.empty()) types.push_back(type);
    return types;
}

std::vector<std::string> extensions_with_known_types() {
    std::vector<std::string> extensions;
    for (const ExtensionTypes& entry : known) extensions.emplace_back(entry.extension);
    return extensions;
}

std::vector<std::string> mime_types_of(const std::vector<std::string>& extensions,
                                       std::vector<std::string>& unknown) {
    std::vector<std::string> list;
    for (const std::string& extension : extensions) {
        std::vector<std::string_view> types = mime_types_of_extension(extension);
        // For {".heif", ".heic", ".xyz"} the result is image/heif, then image/heic, and ".xyz"
        // goes to unknown; the second image/heif is skipped by the find below.
        if (types.empty()) unknown.push_back(extension);
        for (std::string_view type : types)
            if (std::find(list.begin(), list.end(), type) == list.end()) list.emplace_back(type);
    }
    return list;
}
