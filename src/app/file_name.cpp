/*
 * Takes the name part of a path.
 */
#include "app/app.h"
#include "platform/system.h"

std::string file_name_of(std::string_view path) {
    std::size_t slash = path.find_last_of(platform::path_separators());
    // A path ending in a separator gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
