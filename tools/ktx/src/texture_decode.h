#pragma once

// Decoding the first image of one mip level of a KTX 1 file to RGBA8, and counting the kinds of
// blocks a level holds. BC7 goes through our own decoder, ASTC 4x4 through astc-encoder's
// decompressor. Never prints.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ktx_reader.h"

namespace tarnwick::ktx {

// True for the formats decode_level decodes: BC7 (BPTC UNORM, linear or sRGB) and ASTC 4x4
// (linear, or sRGB through astc-encoder's sRGB profile). sRGB BC7 decodes to the stored values.
bool is_decodable(const KtxFile& file);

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
// texels take at most 4 bytes per payload byte x 16.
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

bool is_bc7(const KtxFile& file);
bool is_astc(const KtxFile& file);

}  // namespace tarnwick::ktx
