#include "texture_decode.h"

#include <astcenc.h>
#include <bc7/bc7.h>

#include <cstring>

namespace tarnwick::ktx {

namespace {

bool level_usable(const KtxFile& file, const Level& level) {
    return level.complete && level.image_size == level.expected_size &&
           (file.format != nullptr && file.format->compressed);
}

// The bytes of every level whose blocks can be walked; for a non-array cube map the faces'
// padding is zero bytes long, since imageSize is a multiple of the 8 or 16-byte block.
template <typename Visit>
void for_each_block(const KtxFile& file, const std::uint8_t* data, Visit visit) {
    for (const Level& level : file.levels) {
        if (!level_usable(file, level)) {
            continue;
        }
        const std::uint64_t bytes = level.data_bytes;
        for (std::uint64_t offset = 0; offset + 16 <= bytes; offset += 16) {
            visit(data + level.data_offset + offset);
        }
    }
}

bool decode_bc7(const std::uint8_t* blocks, DecodedTexture& texture) {
    const std::uint32_t width = texture.width;
    const std::uint32_t height = texture.height;
    const std::size_t across = (width + 3) / 4;
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            std::uint8_t tile[bc7::k_tile_bytes];
            bc7::decode_block(blocks + 16 * (by * across + bx), tile);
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
    return true;
}

bool decode_astc(const std::uint8_t* blocks, std::size_t bytes, bool srgb,
                 DecodedTexture& texture) {
    astcenc_config config{};
    if (astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, 4, 4, 1,
                            ASTCENC_PRE_MEDIUM, ASTCENC_FLG_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS) {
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

}  // namespace

bool is_bc7(const KtxFile& file) {
    const std::uint32_t code = file.header.gl_internal_format;
    return file.format != nullptr &&
           (code == k_gl_rgba_bptc_unorm || code == k_gl_srgb_alpha_bptc_unorm);
}

bool is_astc(const KtxFile& file) {
    const std::uint32_t code = file.header.gl_internal_format;
    return file.format != nullptr && code >= 0x93B0 && code <= 0x93DD;
}

bool is_decodable(const KtxFile& file) {
    const std::uint32_t code = file.header.gl_internal_format;
    return is_bc7(file) || code == k_gl_rgba_astc_4x4 || code == k_gl_srgb8_alpha8_astc_4x4;
}

DecodedTexture decode_level(const KtxFile& file, const std::uint8_t* data, std::uint32_t index) {
    DecodedTexture texture;
    if (!file.header_read || !is_decodable(file)) {
        texture.reason = "not a format this tool decodes (BC7 and ASTC 4x4 only)";
        return texture;
    }
    if (index >= file.levels.size() || !file.levels[index].complete) {
        texture.reason = index == 0 ? "mip level 0 is missing or cut short"
                                    : "the mip level is missing or cut short";
        return texture;
    }
    const Level& level = file.levels[index];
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
        level.blocks_across > level.data_bytes / 16 / level.blocks_down) {
        texture.reason = wrong_size;
        return texture;
    }
    const std::size_t image_bytes =
        static_cast<std::size_t>(level.blocks_across * level.blocks_down * 16);
    texture.width = level.width;
    texture.height = level.height;
    texture.texels.assign(std::size_t{texture.width} * texture.height * 4, 0);
    const std::uint8_t* blocks = data + level.data_offset;
    bool decoded = false;
    if (is_bc7(file)) {
        decoded = decode_bc7(blocks, texture);
    } else {
        decoded =
            decode_astc(blocks, image_bytes,
                        file.header.gl_internal_format == k_gl_srgb8_alpha8_astc_4x4, texture);
    }
    if (!decoded) {
        texture.texels.clear();
        texture.reason = "the ASTC decompressor failed";
        return texture;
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
