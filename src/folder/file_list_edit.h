#pragma once
// Edits of a folder list while the folder changes. The published list is shared and never
// changed: the caller copies it, edits the copy and publishes that.

#include <cstdint>
#include <string>

#include "folder/folder_scanner.h"
#include "platform/collation.h"

// Takes `path` (exact match) out of the list; the start file's position follows. False when it
// was not listed.
bool remove_listed_path(Navigation::Result& list, const std::string& path);

// Puts `path`, a file of the listed folder, at its place in natural order (as sort_natural
// orders names; without a collator the bytes alone decide); the start file's position follows.
// False when it is listed already.
bool insert_listed_path(Navigation::Result& list, const std::string& path,
                        platform::NameCollator* collator);

// The position of `path` (exact match) in the list; -1 when it is not listed.
std::int32_t listed_index(const Navigation::Result& list, const std::string& path);
