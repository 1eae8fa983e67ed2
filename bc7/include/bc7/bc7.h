#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::bc7 {

// A 4x4 tile of RGBA8 texels: 64 bytes, row by row, texel (x, y) at byte 4 * (x + 4 * y).
constexpr int k_tile_bytes = 64;
// One BC7 block (BPTC, GL_COMPRESSED_RGBA_BPTC_UNORM): 16 bytes, a little-endian 128-bit number.
constexpr int k_block_bytes = 16;

// Encodes one 4x4 tile of RGBA8 texels into a 16-byte BC7 block, with straight alpha and equal
// weight for every channel and texel. Never fails; the same tile always gives the same block,
// on every CPU and build. Allocates nothing and keeps no state between calls.
void encode_block(const std::uint8_t tile[k_tile_bytes], std::uint8_t block[k_block_bytes]);

// As encode_block, fitting only the texels whose bit (x + 4 * y) is set in `real`: the others
// (past a picture's right or bottom edge) are never displayed, so they weigh nothing and decode
// to anything. With all 16 bits set the block is the one encode_block gives; a mask of zero is
// taken as all 16.
void encode_block_masked(const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                         std::uint8_t block[k_block_bytes]);

// Encodes block rows [first_row, first_row + row_count) of a width x height picture of RGBA8
// texels (rows top first, width * 4 bytes each, no gap; read only) into their place in dst, the
// BC7 payload of the whole picture: ceil(width / 4) blocks per block row, block rows top first,
// 16 bytes per block. dst_size is the byte size of dst; it must hold the whole payload,
// 16 * ceil(width / 4) * ceil(height / 4) bytes. Edge tiles fit only the texels
// inside the picture (encode_block_masked). Disjoint row ranges may be encoded at the same time into the same dst;
// the blocks never depend on the ranges chosen. Allocates nothing and keeps no state. Returns
// false, writing nothing, for null pointers, a zero side, rows outside the grid or a dst_size
// too small.
bool encode_block_rows(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint32_t first_row, std::uint32_t row_count, std::uint8_t* dst,
                       std::size_t dst_size);

// Decodes one BC7 block into a 4x4 tile of RGBA8 texels. A reserved block (byte 0 is zero)
// decodes to transparent black and returns false; every other block returns true.
bool decode_block(const std::uint8_t block[k_block_bytes], std::uint8_t tile[k_tile_bytes]);

}  // namespace tarnwick::bc7
