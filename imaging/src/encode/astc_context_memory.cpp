#include "encode/astc_context_memory.h"

#include <stdlib.h>

#include <cstddef>

namespace bimg::detail {

namespace {

// What astc-encoder 4.2 allocates for one 4x4 LDR context (measured): a 33,983,600-byte block
// size descriptor plus about 90 KiB of tables, then 231,744 bytes of working buffers per thread.
// Rounded up, so a slightly larger descriptor in another build still passes the probe only when
// it fits.
constexpr std::size_t k_context_bytes = std::size_t{34} << 20;
constexpr std::size_t k_thread_bytes = std::size_t{256} << 10;
constexpr std::uint32_t k_max_probed_threads = 1024;

}  // namespace

bool astc_context_memory_available(std::uint32_t thread_count) {
    const std::uint32_t threads = thread_count < k_max_probed_threads ? thread_count
                                                                      : k_max_probed_threads;
    void* probe = nullptr;
    if (posix_memalign(&probe, 64, k_context_bytes + std::size_t{threads} * k_thread_bytes) != 0) {
        return false;
    }
    free(probe);
    return true;
}

}  // namespace bimg::detail
