#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/posix/huge_pages.h"
#include "platform/system.h"

namespace platform {

// glibc gives each thread its own arena. Decoded pixels are made in the decoding threads'
// arenas and live in the image cache; freed out of order, they leave holes there that no other
// thread reuses (walking 50 24-megapixel images: 450 MB peak against 365 MB with one arena).
// The few large allocations a decode makes do not contend for one lock.
void share_one_heap() { mallopt(M_ARENA_MAX, 1); }

void ready_for_writing(void* start, std::size_t size) {
    posix::advise_huge_pages(start, size);
    // Kernels before 5.14 refuse it; the first touch then maps the pages as before.
    posix::advise_whole_pages(start, size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)),
                              MADV_POPULATE_WRITE);
}

}  // namespace platform
