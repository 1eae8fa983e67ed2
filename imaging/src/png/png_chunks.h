#pragma once

#include <cstddef>
#include <cstdint>

namespace bimg::png {

// One chunk of a PNG file (PNG, 5.3): its type as a big-endian word and where its data lies.
struct Chunk {
    std::uint32_t type = 0;
    std::size_t data = 0;  // offset of the data in the file
    std::uint32_t length = 0;
    std::size_t next = 0;  // offset of the next chunk, after this one's CRC (not checked)
};

constexpr std::uint32_t chunk_type(const char (&name)[5]) {
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3]));
}

inline std::uint32_t read_be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Reads the chunk at offset. False unless its length, type, data and CRC all lie inside the file
// and the length is below 2^31 (PNG, 5.3).
bool read_chunk(const std::uint8_t* data, std::size_t size, std::size_t offset, Chunk& chunk);

}  // namespace bimg::png
