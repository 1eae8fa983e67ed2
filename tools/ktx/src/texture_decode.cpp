#include "texture_decode.h"

#include <astcenc.h>
#include <bc7/bc7.h>
#include <bcn/bcn.h>

#include <cstring>

namespace tarnwick::ktx {

namespace {

// S3TC (EXT_texture_compression_s3tc, EXT_texture_sRGB) and RGTC (ARB_texture_compression_rgtc)
// codes this tool decodes; the signed RGTC forms are not among them.
constexpr std::uint32_t k_gl_rgb_s3tc_dxt1 = 0x83F0;
constexpr std::uint32_t k_gl_rgba_s3tc_dxt1 = 0x83F1;
constexpr std::uint32_t k_gl_rgba_s3tc_dxt5 = 0x83F3;
constexpr std::uint32_t k_gl_srgb_s3tc_dxt1 = 0x8C4C;
constexpr std::uint32_t k_gl_srgb_alpha_s3tc_dxt1 = 0x8C4D;
constexpr std::uint32_t k_gl_srgb_alpha_s3tc_dxt5 = 0x8C4F;
constexpr std::uint32_t k_gl_red_rgtc1 = 0x8DBB;
constexpr std::uint32_t k_gl_rg_rgtc2 = 0x8DBD;
// Base formats that say how many channels are stored.
constexpr std::uint32_t k_gl_red = 0x1903;
constexpr std::uint32_t k_gl_rgb = 0x1907;
constexpr std::uint32_t k_gl_rg = 0x8227;

using BlockDecoder = void (*)(const std::uint8_t* block, std::uint8_t* tile);

void decode_bc1_opaque(const std::uint8_t* block, std::uint8_t* tile) {
    bcn::decode_bc1_block(block, bcn::Bc1Alpha::Opaque, tile);
}
void decode_bc1_punch_through(const std::uint8_t* block, std::uint8_t* tile) {
    bcn::decode_bc1_block(block, bcn::Bc1Alpha::PunchThrough, tile);
}
void decode_bc3(const std::uint8_t* block, std::uint8_t* tile) {
    bcn::decode_bc3_block(block, tile);
}
void decode_bc4(const std::uint8_t* block, std::uint8_t* tile) {
    bcn::decode_bc4_block(block, tile);
}
void decode_bc5(const std::uint8_t* block, std::uint8_t* tile) {
    bcn::decode_bc5_block(block, tile);
}
void decode_bc7(const std::uint8_t* block, std::uint8_t* tile) { bc7::decode_block(block, tile); }

// Our decoder of a 4x4-block format, or null (ASTC and every format not decoded here).
BlockDecoder block_decoder(std::uint32_t code) {
    switch (code) {
        case k_gl_rgb_s3tc_dxt1:
        case k_gl_srgb_s3tc_dxt1:
            return decode_bc1_opaque;
        case k_gl_rgba_s3tc_dxt1:
        case k_gl_srgb_alpha_s3tc_dxt1:
            return decode_bc1_punch_through;
        case k_gl_rgba_s3tc_dxt5:
        case k_gl_srgb_alpha_s3tc_dxt5:
            return decode_bc3;
        case k_gl_red_rgtc1:
            return decode_bc4;
        case k_gl_rg_rgtc2:
            return decode_bc5;
        case k_gl_rgba_bptc_unorm:
        case k_gl_srgb_alpha_bptc_unorm:
            return decode_bc7;
        default:
            return nullptr;
    }
}

bool level_usable(const KtxFile& file, const Level& level) {
    return level.complete && level.image_size == level.expected_size &&
           (file.format != nullptr && file.format->compressed);
}

// The bytes of every level whose blocks can be walked; for a non-array cube map the faces'
// padding is zero bytes long, since imageSize is a multiple of the 8 or 16-byte block.
template <typename Visit>
void for_each_block(const KtxFile& file, const std::uint8_t* data, Visit visit) {
    const std::uint64_t block_bytes = file.format->block_bytes;
    for (const Level& level : file.levels) {
        if (!level_usable(file, level)) {
            continue;
        }
        const std::uint64_t bytes = level.data_bytes;
        for (std::uint64_t offset = 0; offset + block_bytes <= bytes; offset += block_bytes) {
            visit(data + level.data_offset + offset);
        }
    }
}

void decode_4x4_blocks(const std::uint8_t* blocks, std::size_t block_bytes, BlockDecoder decode,
                       DecodedTexture& texture) {
    const std::uint32_t width = texture.width;
    const std::uint32_t height = texture.height;
    const std::size_t across = (width + 3) / 4;
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            std::uint8_t tile[bc7::k_tile_bytes];
            decode(blocks + block_bytes * (by * across + bx), tile);
            // Texels of edge blocks past the picture are dropped.
            for (std::uint32_t y = 0; y < 4 && 4 * by + y < height; ++y) {
                for (std::uint32_t x = 0; x < 4 && 4 * bx + x < width; ++x) {
                    std::memcpy(
                        &texture.texels[((4 * by + y) * std::size_t{width} + 4 * bx + x) * 4],
                        tile + 4 * (x + 4 * y), 4);
                }
            }
        }
    }
}

bool decode_astc(const std::uint8_t* blocks, std::size_t bytes, const FormatInfo& format,
                 DecodedTexture& texture) {
    astcenc_config config{};
    if (astcenc_config_init(format.srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR,
                            format.block_width, format.block_height, 1, ASTCENC_PRE_MEDIUM,
                            ASTCENC_FLG_DECOMPRESS_ONLY, &config) != ASTCENC_SUCCESS) {
        return false;
    }
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        return false;
    }
    void* slices[1] = {texture.texels.data()};
    astcenc_image image{texture.width, texture.height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const astcenc_error status =
        astcenc_decompress_image(context, blocks, bytes, &image, &identity, 0);
    astcenc_context_free(context);
    return status == ASTCENC_SUCCESS;
}

bool has_code(const KtxFile& file, std::uint32_t linear, std::uint32_t srgb) {
    const std::uint32_t code = file.header.gl_internal_format;
    return file.format != nullptr && (code == linear || code == srgb);
}

// RGTC / BC4: value0 > value1 selects the 8-value palette, otherwise 6 values with 0 and 255.
void count_palette(const std::uint8_t* block, int channel, BcnBlockCounts& counts) {
    if (block[0] > block[1]) {
        ++counts.eight_value[channel];
    } else {
        ++counts.six_value[channel];
    }
}

}  // namespace

bool is_bc1(const KtxFile& file) {
    return has_code(file, k_gl_rgb_s3tc_dxt1, k_gl_srgb_s3tc_dxt1) ||
           has_code(file, k_gl_rgba_s3tc_dxt1, k_gl_srgb_alpha_s3tc_dxt1);
}

bool is_bc3(const KtxFile& file) {
    return has_code(file, k_gl_rgba_s3tc_dxt5, k_gl_srgb_alpha_s3tc_dxt5);
}

bool is_bc4(const KtxFile& file) { return has_code(file, k_gl_red_rgtc1, k_gl_red_rgtc1); }

bool is_bc5(const KtxFile& file) { return has_code(file, k_gl_rg_rgtc2, k_gl_rg_rgtc2); }

bool is_bc7(const KtxFile& file) {
    return has_code(file, k_gl_rgba_bptc_unorm, k_gl_srgb_alpha_bptc_unorm);
}

bool is_astc(const KtxFile& file) {
    const std::uint32_t code = file.header.gl_internal_format;
    return file.format != nullptr && code >= 0x93B0 && code <= 0x93DD;
}

bool is_decodable(const KtxFile& file) {
    return file.format != nullptr &&
           (is_astc(file) || block_decoder(file.header.gl_internal_format) != nullptr);
}

int stored_channels(const KtxFile& file) {
    if (file.format == nullptr) {
        return 4;
    }
    switch (file.format->base_format) {
        case k_gl_red:
            return 1;
        case k_gl_rg:
            return 2;
        case k_gl_rgb:
            return 3;
        default:
            return 4;
    }
}

DecodedTexture decode_level(const KtxFile& file, const std::uint8_t* data, std::uint32_t index) {
    DecodedTexture texture;
    if (!file.header_read || !is_decodable(file)) {
        texture.reason =
            "not a format this tool decodes (BC1, BC3, BC4, BC5, BC7 and 2D ASTC only)";
        return texture;
    }
    if (index >= file.levels.size() || !file.levels[index].complete) {
        texture.reason = index == 0 ? "mip level 0 is missing or cut short"
                                    : "the mip level is missing or cut short";
        return texture;
    }
    const Level& level = file.levels[index];
    const FormatInfo& format = *file.format;
    const char* const wrong_size = index == 0
                                       ? "mip level 0 does not hold the blocks its size needs"
                                       : "the mip level does not hold the blocks its size needs";
    if (level.image_size != level.expected_size || file.header.pixel_width == 0 ||
        file.header.pixel_height == 0) {
        texture.reason = wrong_size;
        return texture;
    }
    // The first 2D image of the level must lie inside the level's data, which lies inside the
    // file. A matching imageSize alone does not say so: with numberOfFaces 0 both are 0.
    if (level.blocks_across == 0 || level.blocks_down == 0 ||
        level.blocks_across > level.data_bytes / format.block_bytes / level.blocks_down) {
        texture.reason = wrong_size;
        return texture;
    }
    const std::size_t image_bytes =
        static_cast<std::size_t>(level.blocks_across * level.blocks_down * format.block_bytes);
    texture.width = level.width;
    texture.height = level.height;
    texture.texels.assign(std::size_t{texture.width} * texture.height * 4, 0);
    const std::uint8_t* blocks = data + level.data_offset;
    if (is_astc(file)) {
        if (!decode_astc(blocks, image_bytes, format, texture)) {
            texture.texels.clear();
            texture.reason = "the ASTC decompressor failed";
            return texture;
        }
    } else {
        decode_4x4_blocks(blocks, format.block_bytes, block_decoder(format.internal_format),
                          texture);
    }
    texture.ok = true;
    return texture;
}

Bc7ModeCounts count_bc7_modes(const KtxFile& file, const std::uint8_t* data) {
    Bc7ModeCounts counts;
    if (!is_bc7(file)) {
        return counts;
    }
    // BPTC: the mode is the number of zero bits below the first set bit of the block.
    for_each_block(file, data, [&counts](const std::uint8_t* block) {
        int mode = 0;
        while (mode < 8 && (block[0] & (1u << mode)) == 0) {
            ++mode;
        }
        ++counts.modes[mode];
    });
    return counts;
}

BcnBlockCounts count_bcn_blocks(const KtxFile& file, const std::uint8_t* data) {
    BcnBlockCounts counts;
    if (is_bc1(file)) {
        // S3TC: color0 > color1 (as 16-bit little-endian words) selects four colours.
        for_each_block(file, data, [&counts](const std::uint8_t* block) {
            const unsigned color0 = block[0] | unsigned{block[1]} << 8;
            const unsigned color1 = block[2] | unsigned{block[3]} << 8;
            ++(color0 > color1 ? counts.four_colour : counts.three_colour);
        });
    } else if (is_bc3(file) || is_bc4(file)) {
        for_each_block(file, data,
                       [&counts](const std::uint8_t* block) { count_palette(block, 0, counts); });
    } else if (is_bc5(file)) {
        for_each_block(file, data, [&counts](const std::uint8_t* block) {
            count_palette(block, 0, counts);
            count_palette(block + 8, 1, counts);
        });
    }
    return counts;
}

std::uint64_t count_astc_void_extent(const KtxFile& file, const std::uint8_t* data) {
    std::uint64_t count = 0;
    if (!is_astc(file)) {
        return count;
    }
    // ASTC: block mode bits [8:0] of 0x1FC mark a 2D void-extent block.
    for_each_block(file, data, [&count](const std::uint8_t* block) {
        const unsigned mode = block[0] | (unsigned{block[1]} & 1u) << 8;
        count += mode == 0x1FC ? 1 : 0;
    });
    return count;
}

}  // namespace tarnwick::ktx
