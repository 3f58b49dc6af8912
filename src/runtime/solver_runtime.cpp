#include "runtime/solver_runtime.hpp"

#include <cholmod.h>
#include <omp.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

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

// Freed huge-page mappings kept for the next solve, up to kKeptBytes in all. A mapping given
// back to the kernel must be faulted in and zeroed again by the next solve; on a virtual
// machine those faults can cost more than the factorisation, and their cost swings with the
// host's memory. Kept mappings make the same solve cost the same every time.
constexpr std::size_t kKeptBytes = std::size_t{768} << 20;

struct KeptMapping {
    void *base;
    std::size_t length;
};

class KeptMappings {
public:
    /// The smallest kept mapping of `length` to 2 × `length` bytes, taken out of the store; or
    /// none. (A far larger one is left for the large block it was made for.)
    std::optional<KeptMapping> take(std::size_t length) {
        std::lock_guard lock(mutex_);
        auto best = mappings_.end();
        for (auto it = mappings_.begin(); it != mappings_.end(); ++it)
            if (it->length >= length && it->length / 2 <= length &&
                (best == mappings_.end() || it->length < best->length))
                best = it;
        if (best == mappings_.end())
            return std::nullopt;
        const KeptMapping found = *best;
        mappings_.erase(best);
        kept_bytes_ -= found.length;
        return found;
    }
    /// Keeps `mapping`, unmapping the longest-kept ones when the store would exceed kKeptBytes
    /// (the latest solve's blocks are the likeliest to fit the next).
    void keep(const KeptMapping &mapping) {
        std::lock_guard lock(mutex_);
        if (mapping.length > kKeptBytes) {
            munmap(mapping.base, mapping.length);
            return;
        }
        while (kept_bytes_ + mapping.length > kKeptBytes) {
            munmap(mappings_.front().base, mappings_.front().length);
            kept_bytes_ -= mappings_.front().length;
            mappings_.pop_front();
        }
        mappings_.push_back(mapping);
        kept_bytes_ += mapping.length;
    }

    /// Unmaps the longest-kept mappings until at most `bytes` are kept.
    void trim(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        while (kept_bytes_ > bytes) {
            munmap(mappings_.front().base, mappings_.front().length);
            kept_bytes_ -= mappings_.front().length;
            mappings_.pop_front();
        }
    }

private:
    std::mutex mutex_;
    std::deque<KeptMapping> mappings_; // oldest first
    std::size_t kept_bytes_ = 0;
};

KeptMappings &kept_mappings() {
    static auto *mappings = new KeptMappings; // never destroyed: solves may run until exit
    return *mappings;
}

// The 2 MiB-aligned data start of a mapping, with room for the header in front.
char *mapped_data(void *base) {
    const auto start = reinterpret_cast<std::uintptr_t>(base) + kBlockHeader;
    return reinterpret_cast<char *>((start + kHugePage - 1) / kHugePage * kHugePage);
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
    const std::size_t length = (size + kBlockHeader + 2 * kHugePage - 1) / kHugePage * kHugePage;
    if (const std::optional<KeptMapping> kept = kept_mappings().take(length)) {
        char *data = mapped_data(kept->base);
        if (zeroed)
            std::memset(data, 0, size);
        *header_of(data) = {size, kept->base, kept->length};
        return data;
    }
    void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    madvise(base, length, MADV_HUGEPAGE); // a hint: without it the block still works
    char *data = mapped_data(base);
    *header_of(data) = {size, base, length};
    return data; // fresh anonymous pages are already zero
}

void block_free(void *data) {
    if (data == nullptr)
        return;
    const BlockHeader header = *header_of(data);
    if (header.mapped_length == 0)
        std::free(header.base);
    else
        kept_mappings().keep({header.base, header.mapped_length});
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

// Maps a block of `length` bytes on huge pages and faults it in, for the store.
void *faulted_mapping(std::size_t length) {
    void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    madvise(base, length, MADV_HUGEPAGE);
    auto *bytes = static_cast<volatile char *>(base);
    for (std::size_t at = 0; at < length; at += 4096)
        bytes[at] = 0;
    return base;
}

} // namespace

void warm_solver_blocks() {
    // What a 200,000-face flattening asks for (one ~94 MiB factor and four 8–10 MiB arrays);
    // smaller solves fit in these as well, as each block serves requests of half its size
    // and up.
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const std::size_t length : {128 * kMiB, 16 * kMiB, 16 * kMiB, 16 * kMiB, 16 * kMiB})
        if (void *base = faulted_mapping(length))
            kept_mappings().keep({base, length});
}

void trim_kept_solver_blocks(std::size_t bytes) { kept_mappings().trim(bytes); }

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
