#pragma once

// Checks of picture headers for what the stb decoder (2.27) mishandles even before it decodes a
// pixel: it parses these headers in stbi_info_from_memory already, so they are checked on the
// raw bytes first. Each check passes anything that is not its format.

#include <cstddef>
#include <cstdint>

namespace tarnwick::tools {

// False when data is a JPEG with a DHT segment, found as the decoder walks the file, that
// defines a Huffman table of more than 256 codes. The decoder builds such a table without
// checking the count, writing past the end of its code-length array into the tables beside it.
// A valid JPEG never has more than 256 codes in a table (its symbols are bytes).
bool jpeg_huffman_counts_fit(const std::uint8_t* data, std::size_t size);

// False when data is a binary PGM or PPM (P5, P6) whose width, height or maximum value does not
// fit a signed 32-bit integer: the decoder accumulates those digits in an int and overflows.
bool pnm_header_numbers_fit(const std::uint8_t* data, std::size_t size);

}  // namespace tarnwick::tools
