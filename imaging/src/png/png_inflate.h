#pragma once

#include <cstddef>
#include <cstdint>

namespace bimg::png {

// Told how many bytes of the output are final so far (never decreasing). Returning false stops
// the inflate, which then fails.
struct InflateProgress {
    bool (*produced)(void* user, std::size_t bytes) = nullptr;
    void* user = nullptr;
    std::size_t step = 0;  // bytes of output between calls, about
};

// The zlib stream, in one or more pieces: data/size the first, next (may be null) gives each
// further one in turn and false after the last.
struct InflateInput {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool (*next)(void* user, const std::uint8_t** data, std::size_t* size) = nullptr;
    void* user = nullptr;
};

// Inflates one zlib stream (RFC 1950 header, RFC 1951 blocks) into out, which must come out
// exactly out_size bytes long. Strict: false on a bad or dictionary header, a block type 3, a
// stored block whose length check fails, an over-subscribed or incomplete Huffman code, a code
// or symbol that is not assigned, a distance before the start of the output, more or fewer
// bytes than out_size, input that ends before the final block's four Adler-32 bytes do, or
// progress returning false. stored_adler receives those four bytes; the caller compares them
// with the output's Adler-32 (adler32()), which is not computed here. Anything after them is
// not read. Writes only inside out.
bool zlib_inflate(const InflateInput& input, std::uint8_t* out, std::size_t out_size,
                  const InflateProgress& progress, std::uint32_t& stored_adler);

}  // namespace bimg::png
