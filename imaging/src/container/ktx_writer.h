#pragma once

#include <bx/error.h>
#include <bx/readerwriter.h>

#include <cstdint>

namespace bimg::detail {

// Largest single write the KTX writer issues: WriterI sizes are 32-bit, a payload may not be.
constexpr std::uint64_t k_max_write_chunk = std::uint64_t{1} << 30;

// Hands size bytes of data to writer in pieces of at most chunk bytes, stopping at the first
// short write (a failing writer records why in err). Returns the bytes the writer accepted.
std::uint64_t write_chunked(bx::WriterI& writer, const std::uint8_t* data, std::uint64_t size,
                            std::uint64_t chunk, bx::Error& err);

}  // namespace bimg::detail
