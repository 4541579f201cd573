#include <malloc.h>

#include "platform/posix/huge_pages.h"
#include "platform/system.h"

namespace platform {

// glibc gives each thread its own arena. Decoded pixels are made in the decoding threads'
// arenas and live in the image cache; freed out of order, they leave holes there that no other
// thread reuses (walking 50 24-megapixel images: 450 MB peak against 365 MB with one arena).
// The few large allocations a decode makes do not contend for one lock.
void share_one_heap() { mallopt(M_ARENA_MAX, 1); }

void prefer_large_pages(void* start, std::size_t size) { posix::advise_huge_pages(start, size); }

}  // namespace platform
