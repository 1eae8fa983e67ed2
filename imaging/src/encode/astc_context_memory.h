#pragma once

#include <cstdint>

namespace bimg::detail {

// True when the memory an astc-encoder 4x4 context with thread_count working threads takes can be
// had right now. astc-encoder 4.2 does not check its own large allocation (the block size
// descriptor) and writes through the null pointer when it fails, so the context is only asked
// for after this succeeds. Probes by allocating that much at once and freeing it again; sound
// while nothing else allocates between this call and the context allocation.
bool astc_context_memory_available(std::uint32_t thread_count);

}  // namespace bimg::detail
