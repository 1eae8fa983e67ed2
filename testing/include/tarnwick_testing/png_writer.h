#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::testkit {

// A small PNG writer for tests that need files byte by byte as they say: zlib streams of stored
// (uncompressed) deflate blocks, so every byte of the filtered rows sits where the test put it,
// and chunks with their real CRCs.
using PngBytes = std::vector<std::uint8_t>;

// Appends one chunk (length, type, data, CRC) to png; type is four characters.
void append_png_chunk(PngBytes& png, const char* type, const PngBytes& data);

// A zlib stream of stored blocks of at most block_size bytes (at most 65535), the final flag on
// the last one unless final_flag is false, then the Adler-32 of raw.
PngBytes zlib_stored(const PngBytes& raw, std::size_t block_size = 65535, bool final_flag = true);

struct PngParts {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t colour_type = 6;
    std::uint8_t depth = 8;
    std::uint8_t interlace = 0;
    PngBytes palette;           // PLTE data, if any
    PngBytes transparency;      // tRNS data, if any
    PngBytes stream;            // the zlib stream
    std::size_t idat_size = 0;  // split the stream into IDATs of this size (0: one)
    bool iend = true;
};

// Signature, IHDR, PLTE and tRNS when given, the stream in IDATs, IEND unless left out.
PngBytes write_png(const PngParts& parts);

}  // namespace tarnwick::testkit
