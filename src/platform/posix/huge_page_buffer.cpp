#include "platform/posix/huge_page_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/posix/huge_pages.h"

namespace platform::posix {

void advise_whole_pages(void* start, std::size_t size, std::size_t page, int advice) {
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + size) & ~(page - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, advice);
}

void advise_huge_pages(void* start, std::size_t size) {
    advise_whole_pages(start, size, HUGE_PAGE, MADV_HUGEPAGE);
}

void FreeBuffer::operator()(std::uint8_t* buffer) const { std::free(buffer); }

HugePageBuffer allocate_in_huge_pages(std::size_t size) {
    // Smaller than one: a whole page would cost more to clear than the faults it saves.
    if (size < HUGE_PAGE)
        return HugePageBuffer(
            static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1))));
    // Aligned and rounded up to whole pages, so that none of it is left to 4 KiB pages.
    const std::size_t rounded = (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (rounded < size) return nullptr;
    HugePageBuffer buffer(static_cast<std::uint8_t*>(std::aligned_alloc(HUGE_PAGE, rounded)));
    if (buffer) advise_huge_pages(buffer.get(), rounded);
    return buffer;
}

}  // namespace platform::posix
