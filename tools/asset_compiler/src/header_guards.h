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

// The least number of bytes a file of data's format needs to code the picture its header claims,
// counted from the start of the file; 0 when no sound bound is known (GIF, Radiance HDR, formats
// the decoder does not read) or the header is not complete. A file shorter than this is cut
// short: the decoder would fill the missing texels in silently, after allocating the whole
// picture. Each bound is a floor that no complete file can go below:
// - uncompressed TGA, BMP, PSD and binary PGM/PPM: every texel's bytes at their offset;
// - run-length TGA: one packet (a count byte and one texel) per 128 texels;
// - PSD with PackBits: the row-length table, then per plane one 2-byte run per 128 texels;
// - Softimage PIC: per row and channel packet, its texels (uncompressed), one count and value
//   per 255 texels (pure RLE), or one count and value (mixed RLE);
// - PNG: one byte of IDAT data per 1032 bytes of texel bits (deflate's best ratio: a 258-byte
//   match in two one-bit codes);
// - JPEG (Huffman, baseline or progressive): after the first scan header, one bit per 8 x 8
//   block of the first component (every block codes its DC difference in at least one bit).
std::uint64_t least_file_size(const std::uint8_t* data, std::size_t size);

// False when data is a Radiance HDR file on which the decoder would never return: when the data
// ends inside a run-length scanline, every further read gives 0, a literal run of length 0 moves
// nothing, and the decoder reads it again forever. width and height are those the decoder's
// header query reported. The walk reads what the decoder would, never past data + size; a file
// the decoder refuses by itself, or stores flat, passes.
bool radiance_decode_ends(const std::uint8_t* data, std::size_t size, int width, int height);

}  // namespace tarnwick::tools
