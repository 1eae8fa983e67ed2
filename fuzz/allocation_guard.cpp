// Allocation limit for fuzz builds without sanitizers.
//
// libFuzzer's -malloc_limit_mb works through the sanitizer allocator's hooks, so a build without
// sanitizers would let a single huge, untouched allocation (calloc of gigabytes costs no resident
// memory) pass unseen. This unit stands in for those hooks: the fuzz target is linked with
// -Wl,--wrap for the C allocation functions that our libraries and the decoder call, and it
// replaces the global operator new; any single request above 2 GiB aborts with a report, which
// libFuzzer records as a crash with its input.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t k_allocation_limit = std::size_t{2048} << 20;  // as -malloc_limit_mb=2048

void check_request(std::size_t bytes, const char* function) {
    if (bytes > k_allocation_limit) {
        std::fprintf(stderr,
                     "==ERROR: allocation guard: %s of %zu bytes exceeds the limit of %zu\n",
                     function, bytes, k_allocation_limit);
        std::abort();
    }
}

}  // namespace

extern "C" {

void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
int __real_posix_memalign(void** block, std::size_t alignment, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);

void* __wrap_malloc(std::size_t size) {
    check_request(size, "malloc");
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        bytes = static_cast<std::size_t>(-1);
    }
    check_request(bytes, "calloc");
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
    check_request(size, "realloc");
    return __real_realloc(block, size);
}

int __wrap_posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    check_request(size, "posix_memalign");
    return __real_posix_memalign(block, alignment, size);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
    check_request(size, "aligned_alloc");
    return __real_aligned_alloc(alignment, size);
}

}  // extern "C"

// Our code and the standard library allocate through operator new, whose default form calls the
// C library's malloc from inside libstdc++, out of reach of --wrap.
void* operator new(std::size_t size) {
    check_request(size, "operator new");
    void* block = __real_malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        std::abort();  // no exceptions in this code base: an exhausted heap ends the run
    }
    return block;
}

void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
