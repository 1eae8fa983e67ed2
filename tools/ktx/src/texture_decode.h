#pragma once

// Decoding the first image of one mip level of a KTX 1 file to RGBA8, and counting the kinds of
// blocks a level holds. BC1, BC3, BC4, BC5 and BC7 go through our own decoders, 2D ASTC of
// every block size through astc-encoder's decompressor. Never prints.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ktx_reader.h"

namespace tarnwick::ktx {

// True for the formats decode_level decodes: BC1 (RGB and RGBA, linear or sRGB), BC3 (linear or
// sRGB), BC4 and BC5 (unsigned), BC7 (BPTC UNORM, linear or sRGB) and 2D ASTC of every block
// size (linear, or sRGB through astc-encoder's sRGB profile). sRGB BCn decodes to the stored
// values. BC1's three-colour index 3 decodes opaque black in the RGB format and transparent
// black in the RGBA one; BC4 gives (r, 0, 0, 255) and BC5 (r, g, 0, 255), as GL reads them.
bool is_decodable(const KtxFile& file);

// How many channels the format stores, counted from R: 1 for a RED base format (BC4), 2 for RG
// (BC5), 3 for RGB (BC1 without alpha), 4 for RGBA and for an unknown format. The rest of a
// decoded texel is filler (0 for G and B, 255 for A).
int stored_channels(const KtxFile& file);

struct DecodedTexture {
    bool ok = false;
    const char* reason = "";  // static text on failure
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> texels;  // width x height x 4 bytes (R, G, B, A), top row first
};

// Decodes mip level index (first array element, first face, first z slice) of a file read by
// read_ktx from data. Fails, with a reason, when the format is not decodable, when the level is
// missing (index beyond the levels read), cut short or of the wrong size, or when the
// decompressor fails. The level's data has been checked against the file's length, so the
// texels take at most 36 bytes per payload byte (ASTC 12x12: 144 texels in a 16-byte block).
DecodedTexture decode_level(const KtxFile& file, const std::uint8_t* data, std::uint32_t index);

// Blocks of each BC7 mode (0-7, then index 8 for the reserved mode) over every complete level
// whose imageSize is right; all zero for other formats.
struct Bc7ModeCounts {
    std::uint64_t modes[9] = {};
};
Bc7ModeCounts count_bc7_modes(const KtxFile& file, const std::uint8_t* data);

// ASTC blocks of any footprint whose block mode marks a 2D void-extent (constant-colour) block,
// over every complete level whose imageSize is right; zero for other formats.
std::uint64_t count_astc_void_extent(const KtxFile& file, const std::uint8_t* data);

// BC1, BC3, BC4 and BC5 blocks over every complete level whose imageSize is right, by how
// they decode: BC1 colour blocks in four-colour order (color0 > color1) or three-colour order,
// and the BC4-style channel blocks (BC3's alpha, BC4's red, BC5's red and green) with an
// 8-value palette (value0 > value1) or a 6-value one with 0 and 255. BC3's colour block always
// decodes as four colours, whatever its order. All zero for other formats.
struct BcnBlockCounts {
    std::uint64_t four_colour = 0;
    std::uint64_t three_colour = 0;
    std::uint64_t eight_value[2] = {};  // [0]: alpha (BC3) or red (BC4, BC5); [1]: green (BC5)
    std::uint64_t six_value[2] = {};
};
BcnBlockCounts count_bcn_blocks(const KtxFile& file, const std::uint8_t* data);

bool is_bc1(const KtxFile& file);
bool is_bc3(const KtxFile& file);
bool is_bc4(const KtxFile& file);
bool is_bc5(const KtxFile& file);
bool is_bc7(const KtxFile& file);
bool is_astc(const KtxFile& file);

}  // namespace tarnwick::ktx
