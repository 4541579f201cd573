#pragma once
// The MIME types of the listed extensions, for the desktop entry's "Open with" registration, and
// the extensions the Windows installer registers.

#include <string>
#include <string_view>
#include <vector>

// The freedesktop MIME types of one extension (lower case, with its dot); empty when unknown.
std::vector<std::string_view> mime_types_of_extension(std::string_view extension);

// Every extension with a known type, in the table's order: what a Windows machine with the
// codec extensions decodes, so the installer registers it.
std::vector<std::string> extensions_with_known_types();

// The types of every extension, each once, in the order of the extensions. An extension without
// a known type is put in `unknown`, so a new codec cannot be forgotten silently.
std::vector<std::string> mime_types_of(const std::vector<std::string>& extensions,
                                       std::vector<std::string>& unknown);
