#pragma once

#include <bx/allocator.h>
#include <bx/readerwriter.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::tools {

// Writer and seeker over a byte vector the caller owns (never freed or replaced here). Writes
// land at the position and grow the vector as needed; a gap left by seeking past the end reads
// as zeros. It never fails and never touches the error record.
class VectorWriter final : public bx::WriterI, public bx::SeekerI {
public:
    explicit VectorWriter(std::vector<std::uint8_t>& target) : m_target(target) {}
    ~VectorWriter() override = default;
    VectorWriter(const VectorWriter&) = delete;
    VectorWriter& operator=(const VectorWriter&) = delete;

    // Stores size bytes at the position (a negative size counts as 0) and moves past them.
    // Returns the count stored. A write of 0 bytes beyond the end still grows the vector to
    // the position.
    std::int32_t write(const void* data, std::int32_t size, bx::Error* err) override;

    // Moves the position from the start, the current position or the end; an unknown origin
    // leaves it as it is. A result below 0 becomes 0; one beyond INT64_MAX saturates there.
    // Returns the new position. The vector is not changed.
    std::int64_t seek(std::int64_t offset, bx::Whence::Enum whence) override;

private:
    std::vector<std::uint8_t>& m_target;
    std::int64_t m_position = 0;
};

// Allocator over posix_memalign and free, with an alignment of at least 8 bytes. Stateless:
// one instance serves every caller.
class CrtAllocator final : public bx::AllocatorI {
public:
    constexpr CrtAllocator() = default;
    ~CrtAllocator() override = default;

    // Null block and size 0: null. Block and size 0: frees it, null. Null block and a size:
    // a new block, or null. Block and a size: a new block holding the old contents (as many
    // bytes as both hold), the old one freed; on failure null with the old block left as it
    // was. An alignment posix_memalign refuses (not a power of two) fails. file and line are
    // ignored.
    void* realloc(void* block, std::size_t size, std::size_t align, const char* file,
                  std::uint32_t line) override;
};

}  // namespace tarnwick::tools
