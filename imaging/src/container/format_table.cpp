#include "container/format_table.h"

namespace bimg::detail {
namespace {

constexpr BlockInfo k_bc7_blocks = {8, 4, 4, 16, 1, 1};
constexpr BlockInfo k_astc4x4_blocks = {8, 4, 4, 16, 1, 1};
constexpr BlockInfo k_rgba8_blocks = {32, 1, 1, 4, 1, 1};

// GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_RGBA.
constexpr KtxFormat k_bc7_ktx = {0x8E8C, 0x8E8D, 0x1908};
// GL_COMPRESSED_RGBA_ASTC_4x4_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, GL_RGBA.
constexpr KtxFormat k_astc4x4_ktx = {0x93B0, 0x93D0, 0x1908};

}  // namespace

const BlockInfo* find_block_info(TextureFormat::Enum format) {
    switch (format) {
        case TextureFormat::BC7:
            return &k_bc7_blocks;
        case TextureFormat::ASTC4x4:
            return &k_astc4x4_blocks;
        case TextureFormat::RGBA8:
            return &k_rgba8_blocks;
    }
    return nullptr;
}

const KtxFormat* find_ktx_format(TextureFormat::Enum format) {
    switch (format) {
        case TextureFormat::BC7:
            return &k_bc7_ktx;
        case TextureFormat::ASTC4x4:
            return &k_astc4x4_ktx;
        case TextureFormat::RGBA8:
            break;
    }
    return nullptr;
}

std::uint64_t slice_bytes(const BlockInfo& info, std::uint32_t width, std::uint32_t height) {
    std::uint64_t blocks_x = (std::uint64_t{width} + info.block_width - 1) / info.block_width;
    std::uint64_t blocks_y = (std::uint64_t{height} + info.block_height - 1) / info.block_height;
    if (blocks_x < info.min_blocks_x) {
        blocks_x = info.min_blocks_x;
    }
    if (blocks_y < info.min_blocks_y) {
        blocks_y = info.min_blocks_y;
    }
    return blocks_x * blocks_y * info.block_bytes;
}

std::uint32_t mip_side(std::uint32_t size, std::uint32_t level) {
    const std::uint32_t side = level < 32 ? size >> level : 0;
    return side > 0 ? side : 1;
}

}  // namespace bimg::detail
