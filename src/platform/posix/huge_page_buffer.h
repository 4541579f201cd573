#pragma once
// An uninitialised buffer that 2 MiB pages cover from its first byte to its last, for a large
// frame written whole before it is read: no zero-fill, and a few faults instead of thousands.
// A buffer smaller than one such page is an ordinary allocation.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::posix {

struct FreeBuffer {
    void operator()(std::uint8_t* buffer) const;
};
using HugePageBuffer = std::unique_ptr<std::uint8_t[], FreeBuffer>;

// Null when the memory cannot be had.
HugePageBuffer allocate_in_huge_pages(std::size_t size);

}  // namespace platform::posix
