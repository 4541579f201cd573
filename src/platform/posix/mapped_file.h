#pragma once
// Files mapped for reading. A file cut short while mapped leaves pages past its new end, and
// touching one raises SIGBUS. While a mapping lives, such a fault is answered with a page of
// zeros instead, and the mapping is marked as cut so that what was read from it can be refused.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::posix {

// The first `size` bytes of `fd`, mapped read-only and private; unmapped with the last owner.
// Null (errno set) when the file cannot be mapped or too many mappings live at once.
std::shared_ptr<const std::uint8_t> map_file(int fd, std::size_t size);

// True when `address` lies in a live mapping from map_file that a cut file has zero-filled.
bool mapping_cut(const void* address);

}  // namespace platform::posix
