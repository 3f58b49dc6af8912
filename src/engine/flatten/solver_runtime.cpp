#include "flatten/solver_runtime.hpp"

#include <cholmod.h>
#include <omp.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace gw {

namespace {

// Every block carries a small header saying how it was made, so one free function serves both
// kinds (malloc blocks and huge-page mappings).
constexpr std::size_t kBlockHeader = 64; // keeps the data 64-byte aligned after the header
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct BlockHeader {
    std::size_t size;          // bytes the caller asked for
    void *base;                // start of the malloc block or of the mapping
    std::size_t mapped_length; // length of the mapping, 0 for a malloc block
};
static_assert(sizeof(BlockHeader) <= kBlockHeader);

BlockHeader *header_of(void *data) {
    return reinterpret_cast<BlockHeader *>(static_cast<char *>(data) - kBlockHeader);
}

void *block_allocate(std::size_t size, bool zeroed) {
    if (size > SIZE_MAX - 2 * kHugePage - kBlockHeader)
        return nullptr;
    if (size < kLargeBlock) {
        void *base =
            zeroed ? std::calloc(1, size + kBlockHeader) : std::malloc(size + kBlockHeader);
        if (base == nullptr)
            return nullptr;
        char *data = static_cast<char *>(base) + kBlockHeader;
        *header_of(data) = {size, base, 0};
        return data;
    }
    // Room for the header in front of a 2 MiB-aligned data start.
    const std::size_t length = (size + kBlockHeader + 2 * kHugePage - 1) / kHugePage * kHugePage;
    void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    madvise(base, length, MADV_HUGEPAGE); // a hint: without it the block still works
    const auto start = reinterpret_cast<std::uintptr_t>(base) + kBlockHeader;
    char *data = reinterpret_cast<char *>((start + kHugePage - 1) / kHugePage * kHugePage);
    *header_of(data) = {size, base, length};
    return data; // fresh anonymous pages are already zero
}

void block_free(void *data) {
    if (data == nullptr)
        return;
    const BlockHeader header = *header_of(data);
    if (header.mapped_length != 0)
        munmap(header.base, header.mapped_length);
    else
        std::free(header.base);
}

void *block_malloc(std::size_t size) { return block_allocate(size, false); }

void *block_calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    return block_allocate(count * size, true);
}

void *block_realloc(void *data, std::size_t size) {
    if (data == nullptr)
        return block_malloc(size);
    const std::size_t old_size = header_of(data)->size;
    void *moved = block_malloc(size);
    if (moved == nullptr)
        return nullptr; // the old block stays valid, as realloc promises
    std::memcpy(moved, data, std::min(old_size, size));
    block_free(data);
    return moved;
}

} // namespace

void prepare_solver_runtime() {
    static std::once_flag once;
    std::call_once(once, [] {
        SuiteSparse_config.malloc_func = block_malloc;
        SuiteSparse_config.calloc_func = block_calloc;
        SuiteSparse_config.realloc_func = block_realloc;
        SuiteSparse_config.free_func = block_free;
        using SetThreads = void (*)(int);
        if (void *set = dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))
            reinterpret_cast<SetThreads>(set)(1);
        // The maximum of active levels is a per-thread setting in LLVM's OpenMP runtime: its
        // kmp_set_defaults makes 0 the value every thread starts with from now on. (GCC's
        // runtime keeps one value for the process, set by the call below.)
        using SetDefaults = void (*)(const char *);
        if (void *set = dlsym(RTLD_DEFAULT, "kmp_set_defaults"))
            reinterpret_cast<SetDefaults>(set)("OMP_MAX_ACTIVE_LEVELS=0");
        omp_set_max_active_levels(0);
    });
}

} // namespace gw
