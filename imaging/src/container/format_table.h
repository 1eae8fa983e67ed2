#pragma once

#include <bimg/bimg.h>

#include <cstdint>

namespace bimg::detail {

// Block layout of a format: the storage of one slice is
// max(min_blocks_x, ceil(w / block_width)) * max(min_blocks_y, ceil(h / block_height)) blocks.
struct BlockInfo {
    std::uint8_t bits_per_texel;
    std::uint8_t block_width;
    std::uint8_t block_height;
    std::uint8_t block_bytes;
    std::uint8_t min_blocks_x;
    std::uint8_t min_blocks_y;
};

// The GL codes a KTX 1 header names a compressed format by (KTX 1, section "glInternalFormat";
// codes from EXT_texture_compression_s3tc, EXT_texture_sRGB, ARB_texture_compression_rgtc,
// ARB_texture_compression_bptc and KHR_texture_compression_astc_ldr).
struct KtxFormat {
    std::uint32_t internal_format;
    std::uint32_t srgb_internal_format;  // 0: the format has no sRGB form
    std::uint32_t base_internal_format;
};

// Null for a format the layer does not know.
const BlockInfo* find_block_info(TextureFormat::Enum format);
// Null for a format that has no KTX 1 code here (only the block formats are written). BC1 has
// two: bc1_alpha picks the one of a picture with or without transparent texels.
const KtxFormat* find_ktx_format(TextureFormat::Enum format,
                                 Bc1Alpha::Enum bc1_alpha = Bc1Alpha::Opaque);

// The ASTC formats, 4x4 to 12x12; the BC1, BC3, BC4 and BC5 formats of the bcn library.
bool is_astc(TextureFormat::Enum format);
bool is_bcn(TextureFormat::Enum format);

// Bytes of one width x height slice of format, in 64 bits so that no size wraps.
std::uint64_t slice_bytes(const BlockInfo& info, std::uint32_t width, std::uint32_t height);

// Side of mip level `level` of a side of `size` texels: halved per level, never below 1.
std::uint32_t mip_side(std::uint32_t size, std::uint32_t level);

}  // namespace bimg::detail
