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

// The zlib check value (RFC 1950, 8.2) of data.
std::uint32_t zlib_adler32(const PngBytes& data);

// Deflate bits written by hand behind a zlib header (78 01): values least significant bit
// first, Huffman codes most significant bit first (RFC 1951, 3.1.1), with the fixed code's
// symbols (3.2.6).
struct DeflateBits {
    PngBytes bytes = {0x78, 0x01};
    std::uint32_t used = 8;  // bits used of the last byte
    void bits(std::uint32_t value, int count);
    void code(std::uint32_t value, int count);
    void fixed_symbol(std::uint32_t symbol);  // 0-287 of the literal/length code
    void fixed_distance(std::uint32_t symbol) { code(symbol, 5); }
    std::uint64_t bit_count() const { return 8 * bytes.size() - (8 - used); }
    // Pads to a byte and appends the Adler-32 of raw, what the stream inflates to.
    PngBytes finish(const PngBytes& raw) const;
};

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
    // When not empty, the IDATs' sizes in turn (0: an empty chunk), cycled until the stream is
    // written; idat_size is then not used.
    std::vector<std::size_t> idat_pieces;
    bool iend = true;
};

// Signature, IHDR, PLTE and tRNS when given, the stream in IDATs, IEND unless left out.
PngBytes write_png(const PngParts& parts);

}  // namespace tarnwick::testkit
