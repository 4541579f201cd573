// Prints the MIME types of every extension the folder listing accepts, as the desktop entry's
// MimeType value ("image/jpeg;image/png;...;"). Fails when an extension has no known type.

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "folder/mime_types.h"
#include "folder/supported_formats.h"

int main() {
    std::vector<std::string> unknown;
    std::vector<std::string> types = mime_types_of(supported_extensions(), unknown);
    if (!unknown.empty()) {
        fmt::print(stderr, "desktop_mime_types: no MIME type for {}\n", fmt::join(unknown, " "));
        return 1;
    }
    std::string value;
    for (const std::string& type : types) value += type + ";";
    fmt::print("{}\n", value);
    return 0;
}
