#pragma once

#include <cstddef>
#include <cstdint>

namespace bx {

// Memory source of the imaging layer. One operation does all three jobs:
// - block null, size > 0: allocate size bytes aligned to align (0 means the allocator's default);
// - block non-null, size 0: release the block, return null;
// - block non-null, size > 0: resize, keeping the contents up to the smaller of the two sizes.
// Returns the block, or null on failure (a failed resize leaves the old block valid).
// file and line name the caller, for allocators that track where memory goes.
class AllocatorI {
public:
    constexpr AllocatorI() = default;
    virtual ~AllocatorI() = default;

    virtual void* realloc(void* block, std::size_t size, std::size_t align, const char* file,
                          std::uint32_t line) = 0;

protected:
    AllocatorI(const AllocatorI&) = default;
    AllocatorI& operator=(const AllocatorI&) = default;
};

}  // namespace bx
