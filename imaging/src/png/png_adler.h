#pragma once

#include <cstddef>
#include <cstdint>

namespace bimg::png {

// The zlib check value (RFC 1950, 8.2) of the bytes data[0, size) continued from adler (1 for an
// empty prefix).
std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

}  // namespace bimg::png
