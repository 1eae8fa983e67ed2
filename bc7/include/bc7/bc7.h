#pragma once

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

// Decodes one BC7 block into a 4x4 tile of RGBA8 texels. A reserved block (byte 0 is zero)
// decodes to transparent black and returns false; every other block returns true.
bool decode_block(const std::uint8_t block[k_block_bytes], std::uint8_t tile[k_tile_bytes]);

}  // namespace tarnwick::bc7
