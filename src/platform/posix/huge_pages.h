#pragma once
// Large buffers in 2 MiB pages where the kernel allows them.

#include <cstddef>

namespace platform::posix {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Asks for 2 MiB pages over the part of a large, not yet touched buffer that they can cover:
// a first touch costs a fault per page, and a buffer of many megabytes in 4 KiB pages costs
// thousands of them.
void advise_huge_pages(void* start, std::size_t size);

// Gives madvise's `advice` to the whole pages of `page` bytes inside [start, start + size).
void advise_whole_pages(void* start, std::size_t size, std::size_t page, int advice);

}  // namespace platform::posix
