/*
 * Serves libjpeg's image-lifetime coefficient arrays from huge-page buffers by replacing five
 * methods of the decompressor's memory manager, keeping the originals in CoefficientMemory for
 * everything else. A request only records the array's shape and hands back the CoefficientArray's
 * own address as the handle. Realize then allocates and zeroes each array in one buffer with a
 * table of row pointers, and access checks the row range and returns pointers into that table.
 * Freeing the image pool or destroying the decompressor drops the arrays before libjpeg frees its
 * own memory, and client_data carries the CoefficientMemory to every hook.
 */
#include "platform/codecs/jpeg_coefficients.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// clang-format off
#include <jerror.h>
// clang-format on

#include "platform/posix/huge_page_buffer.h"

namespace platform::codecs {

struct CoefficientArray {
    JDIMENSION blocks_per_row = 0;
    JDIMENSION rows = 0;
    posix::HugePageBuffer blocks;
    // One pointer per block row into `blocks`, filled by realize, so an access is just an offset
    // into this table.
    std::vector<JBLOCKROW> row_starts;
};

CoefficientMemory::CoefficientMemory() = default;
CoefficientMemory::~CoefficientMemory() = default;

namespace {

CoefficientMemory& memory_of(j_common_ptr cinfo) {
    return *static_cast<CoefficientMemory*>(cinfo->client_data);
}

// Ends in the decompressor's error handler (a longjmp): callers hold no object to destroy.
[[noreturn]] void fail(j_common_ptr cinfo, int code) {
    cinfo->err->msg_code = code;
    (*cinfo->err->error_exit)(cinfo);
    std::abort();  // error_exit never returns
}

// Handles are our CoefficientArray addresses, so a linear pointer comparison tells ours from
// libjpeg's; an unmatched handle goes back to the library.
CoefficientArray* ours(CoefficientMemory& memory, jvirt_barray_ptr array) {
    for (const auto& mine : memory.arrays)
        if (reinterpret_cast<jvirt_barray_ptr>(mine.get()) == array) return mine.get();
    return nullptr;
}

jvirt_barray_ptr request_array(j_common_ptr cinfo, int pool_id, boolean pre_zero,
                               JDIMENSION blocks_per_row, JDIMENSION rows, JDIMENSION max_access) {
    CoefficientMemory& memory = memory_of(cinfo);
    // Only JPOOL_IMAGE arrays are taken here, because free_pool clears them together with that
    // pool; arrays in other pools stay with libjpeg.
    if (pool_id != JPOOL_IMAGE)
        return memory.library.request_virt_barray(cinfo, pool_id, pre_zero, blocks_per_row, rows,
                                                  max_access);
    CoefficientArray* array = nullptr;
    // make_unique or push_back may throw, and the exception must not cross libjpeg's C frames, so
    // it becomes libjpeg's out-of-memory error instead.
    try {
        memory.arrays.push_back(std::make_unique<CoefficientArray>());
        array = memory.arrays.back().get();
    } catch (const std::bad_alloc&) {
    }
    if (!array) fail(cinfo, JERR_OUT_OF_MEMORY);
    array->blocks_per_row = blocks_per_row;
    array->rows = rows;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

// Every array is zeroed, as libjpeg does for a progressive file's (pre_zero) and as harmless
// for the others; in 2 MiB pages that is a few milliseconds for a large photograph.
bool realize(CoefficientArray& array) {
    const std::uint64_t row_bytes = std::uint64_t{array.blocks_per_row} * sizeof(JBLOCK);
    const std::uint64_t bytes = row_bytes * array.rows;
    // rows times row_bytes can pass 64 bits for huge dimensions, and dividing back catches the
    // wrap: 100 blocks by 50 rows gives 12,800 bytes a row and 640,000 in all, which divides back
    // to 100. A zero size also keeps the division away from zero rows.
    if (bytes == 0 || bytes / sizeof(JBLOCK) / array.rows != array.blocks_per_row ||
        bytes > SIZE_MAX)
        return false;
    try {
        array.row_starts.resize(array.rows);
    } catch (const std::bad_alloc&) {
        return false;
    }
    array.blocks = posix::allocate_in_huge_pages(static_cast<std::size_t>(bytes));
    if (!array.blocks) return false;
    std::memset(array.blocks.get(), 0, static_cast<std::size_t>(bytes));
    for (JDIMENSION row = 0; row < array.rows; ++row)
        array.row_starts[row] = reinterpret_cast<JBLOCKROW>(array.blocks.get() + row * row_bytes);
    return true;
}

void realize_arrays(j_common_ptr cinfo) {
    CoefficientMemory& memory = memory_of(cinfo);
    memory.library.realize_virt_arrays(cinfo);
    bool realized = true;
    for (const auto& array : memory.arrays)
        if (!array->blocks && !realize(*array)) realized = false;
    if (!realized) fail(cinfo, JERR_OUT_OF_MEMORY);
}

JBLOCKARRAY access_array(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start_row,
                         JDIMENSION rows, boolean writable) {
    CoefficientMemory& memory = memory_of(cinfo);
    CoefficientArray* array = ours(memory, handle);
    if (!array) return memory.library.access_virt_barray(cinfo, handle, start_row, rows, writable);
    // The whole array stays resident, so any window in range is valid. The check compares
    // start_row with the total minus `rows` so that the sum cannot wrap.
    if (!array->blocks || rows > array->rows || start_row > array->rows - rows)
        fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return array->row_starts.data() + start_row;
}

void free_pool(j_common_ptr cinfo, int pool_id) {
    CoefficientMemory& memory = memory_of(cinfo);
    // Our arrays are released before libjpeg frees the pool, so they last exactly as long as the
    // image pool.
    if (pool_id == JPOOL_IMAGE) memory.arrays.clear();
    memory.library.free_pool(cinfo, pool_id);
}

void self_destruct(j_common_ptr cinfo) {
    CoefficientMemory& memory = memory_of(cinfo);
    memory.arrays.clear();
    memory.library.self_destruct(cinfo);
}

}  // namespace

void keep_coefficients_in_huge_pages(jpeg_decompress_struct& cinfo, CoefficientMemory& memory) {
    memory.library = *cinfo.mem;
    cinfo.client_data = &memory;
    cinfo.mem->request_virt_barray = request_array;
    cinfo.mem->realize_virt_arrays = realize_arrays;
    cinfo.mem->access_virt_barray = access_array;
    cinfo.mem->free_pool = free_pool;
    cinfo.mem->self_destruct = self_destruct;
}

}  // namespace platform::codecs
