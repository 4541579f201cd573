#pragma once
// The file extensions the viewer lists: the installed codecs' own, then eight always-listed ones.

#include <string>
#include <string_view>
#include <vector>

// Lower case with the leading dot, each once, in the order first found. Built on the first
// call (thread-safe), read-only afterwards.
const std::vector<std::string>& supported_extensions();

// True when the extension of `path` (after its last dot, which must follow the last separator),
// lower-cased over A to Z, is in supported_extensions() and its codec has a decoder for it here
// (asked only now, for a codec in a module: a folder without such files never loads it).
bool is_supported_image(std::string_view path);

// The list built from codec-declared extensions: each lower-cased, given a dot when it lacks
// one, kept when longer than one character and not yet listed; then the fixed eight.
std::vector<std::string> build_extension_list(const std::vector<std::string>& codec_extensions);
