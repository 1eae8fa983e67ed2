#pragma once

#include <cstddef>
#include <cstdint>

// BC1, BC3, BC4 and BC5 (S3TC / RGTC) block encoders and decoders: no I/O, no allocation per
// block, no global state. Block layouts as in the S3TC and RGTC extensions of OpenGL
// (EXT_texture_compression_s3tc, ARB_texture_compression_rgtc); unsigned forms only.
//
// Decoding, exactly as the encoders measure it:
// - BC1 colours: a 5:6:5 endpoint widens to 8 bits by bit replication. With c0 > c1 (as
//   16-bit numbers) the palette is c0, c1, (2 c0 + c1) / 3, (c0 + 2 c1) / 3; otherwise c0,
//   c1, (c0 + c1) / 2 and black. Every third and half is rounded to nearest per channel, a
//   half upward: in integers (2a + b + 1) / 3 and (a + b + 1) / 2. BC3's colour half always
//   reads four colours, whatever the order of its endpoints.
// - BC4 (UNORM): with r0 > r1 the values are r0, r1 and (k r0 + (7 - k) r1) / 7 for
//   k = 6 .. 1; otherwise r0, r1, (k r0 + (5 - k) r1) / 5 for k = 4 .. 1, then 0 and 255.
//   Rounded to nearest (sevenths and fifths never tie): (x + 3) / 7 and (x + 2) / 5.
namespace tarnwick::bcn {

// A 4x4 tile of RGBA8 texels: 64 bytes, row by row, texel (x, y) at byte 4 * (x + 4 * y).
constexpr int k_tile_bytes = 64;

enum class BlockFormat : std::uint8_t {
    BC1 = 0,  // 8 bytes: RGB (with a 1-bit alpha when punch_through_below is set)
    BC3 = 1,  // 16 bytes: a BC4 alpha block, then a four-colour BC1 colour block
    BC4 = 2,  // 8 bytes: the red channel
    BC5 = 3,  // 16 bytes: a BC4 block of red, then one of green
};

// Bytes of one block of format.
constexpr int block_bytes(BlockFormat format) {
    return format == BlockFormat::BC1 || format == BlockFormat::BC4 ? 8 : 16;
}

// Search effort; the same effort always gives the same blocks.
enum class Effort : std::uint8_t { Fastest = 0, Default = 1, Highest = 2 };

struct BlockOptions {
    Effort effort = Effort::Default;
    // BC1 only. 0: the picture is opaque; every texel decodes opaque, so no block uses the
    // three-colour mode's transparent index. Otherwise a texel is stored transparent exactly
    // when its alpha is below this value (three-colour blocks, index 3), and opaque otherwise.
    std::uint8_t punch_through_below = 0;
    // BC1 only, with punch_through_below 0: the block is read as GL's RGB form
    // (GL_COMPRESSED_RGB_S3TC_DXT1, Vulkan's BC1_RGB), where index 3 of a three-colour block is
    // opaque black; dark texels may use it. Off: no opaque texel ever uses index 3, so the
    // blocks read the same in the RGBA form.
    bool opaque_black = false;
};

// Encodes one tile into one block of format at `block` (block_bytes(format) bytes), fitting
// only the texels whose bit (x + 4 * y) is set in `real` (the others lie past a picture's edge
// and weigh nothing); a mask of zero is taken as all 16. Never fails; the same tile, mask and
// options always give the same block on every CPU and build.
void encode_block(BlockFormat format, const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                  const BlockOptions& options, std::uint8_t* block);

// Encodes block rows [first_row, first_row + row_count) of a width x height picture of RGBA8
// texels (rows top first, width * 4 bytes each, no gap; read only) into their place in dst, the
// payload of the whole picture: ceil(width / 4) blocks per block row, block rows top first.
// dst_size must hold the whole payload, block_bytes(format) * ceil(width / 4) *
// ceil(height / 4) bytes. Edge tiles fit only the texels inside the picture. Disjoint row
// ranges may be encoded at the same time into the same dst; the blocks never depend on the
// ranges chosen. Returns false, writing nothing, for null pointers, a zero side, rows outside
// the grid or a dst_size too small.
bool encode_block_rows(BlockFormat format, const BlockOptions& options,
                       const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint32_t first_row, std::uint32_t row_count, std::uint8_t* dst,
                       std::size_t dst_size);

// How a BC1 block's three-colour index 3 decodes: opaque black for the RGB format
// (GL_COMPRESSED_RGB_S3TC_DXT1), transparent black for the RGBA one.
enum class Bc1Alpha : std::uint8_t { Opaque = 0, PunchThrough = 1 };

// Decode one block into a 4x4 tile of RGBA8 texels. BC4 gives (r, 0, 0, 255) and BC5
// (r, g, 0, 255), as GL's RED and RG formats read. Every block decodes; never fails.
void decode_bc1_block(const std::uint8_t block[8], Bc1Alpha alpha,
                      std::uint8_t tile[k_tile_bytes]);
void decode_bc3_block(const std::uint8_t block[16], std::uint8_t tile[k_tile_bytes]);
void decode_bc4_block(const std::uint8_t block[8], std::uint8_t tile[k_tile_bytes]);
void decode_bc5_block(const std::uint8_t block[16], std::uint8_t tile[k_tile_bytes]);

}  // namespace tarnwick::bcn
