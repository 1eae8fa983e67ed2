#include "container/format_table.h"

namespace bimg::detail {
namespace {

constexpr BlockInfo k_bc1_blocks = {4, 4, 4, 8, 1, 1};
constexpr BlockInfo k_bc3_blocks = {8, 4, 4, 16, 1, 1};
constexpr BlockInfo k_bc4_blocks = {4, 4, 4, 8, 1, 1};
constexpr BlockInfo k_bc5_blocks = {8, 4, 4, 16, 1, 1};
constexpr BlockInfo k_bc7_blocks = {8, 4, 4, 16, 1, 1};
constexpr BlockInfo k_rgba8_blocks = {32, 1, 1, 4, 1, 1};
// KTX 1 pads every face and level to a multiple of 4 bytes; the writer relies on blocks of a
// multiple of 4 bytes (so on any size) to leave those paddings empty.
static_assert(k_bc1_blocks.block_bytes % 4 == 0 && k_bc4_blocks.block_bytes % 4 == 0,
              "the KTX writer writes no padding");

// The 2D ASTC block sizes in the order of their GL codes (KHR_texture_compression_astc_ldr):
// GL_COMPRESSED_RGBA_ASTC_<W>x<H>_KHR is 0x93B0 + n and its sRGB form 0x93D0 + n. A block is
// always 16 bytes; bits per texel are rounded up to a whole number.
struct AstcSize {
    TextureFormat::Enum format;
    std::uint8_t width;
    std::uint8_t height;
};
constexpr AstcSize k_astc_sizes[] = {
    {TextureFormat::ASTC4x4, 4, 4},     {TextureFormat::ASTC5x4, 5, 4},
    {TextureFormat::ASTC5x5, 5, 5},     {TextureFormat::ASTC6x5, 6, 5},
    {TextureFormat::ASTC6x6, 6, 6},     {TextureFormat::ASTC8x5, 8, 5},
    {TextureFormat::ASTC8x6, 8, 6},     {TextureFormat::ASTC8x8, 8, 8},
    {TextureFormat::ASTC10x5, 10, 5},   {TextureFormat::ASTC10x6, 10, 6},
    {TextureFormat::ASTC10x8, 10, 8},   {TextureFormat::ASTC10x10, 10, 10},
    {TextureFormat::ASTC12x10, 12, 10}, {TextureFormat::ASTC12x12, 12, 12},
};
constexpr std::uint32_t k_astc_count = sizeof(k_astc_sizes) / sizeof(k_astc_sizes[0]);

constexpr BlockInfo astc_blocks(const AstcSize& size) {
    const int texels = size.width * size.height;
    return BlockInfo{
        static_cast<std::uint8_t>((128 + texels - 1) / texels), size.width, size.height, 16, 1, 1};
}
constexpr BlockInfo k_astc_blocks[k_astc_count] = {
    astc_blocks(k_astc_sizes[0]),  astc_blocks(k_astc_sizes[1]),  astc_blocks(k_astc_sizes[2]),
    astc_blocks(k_astc_sizes[3]),  astc_blocks(k_astc_sizes[4]),  astc_blocks(k_astc_sizes[5]),
    astc_blocks(k_astc_sizes[6]),  astc_blocks(k_astc_sizes[7]),  astc_blocks(k_astc_sizes[8]),
    astc_blocks(k_astc_sizes[9]),  astc_blocks(k_astc_sizes[10]), astc_blocks(k_astc_sizes[11]),
    astc_blocks(k_astc_sizes[12]), astc_blocks(k_astc_sizes[13]),
};

constexpr std::uint32_t k_gl_red = 0x1903;
constexpr std::uint32_t k_gl_rgb = 0x1907;
constexpr std::uint32_t k_gl_rgba = 0x1908;
constexpr std::uint32_t k_gl_rg = 0x8227;
constexpr std::uint32_t k_no_srgb = 0;

// EXT_texture_compression_s3tc and EXT_texture_sRGB: COMPRESSED_RGB_S3TC_DXT1 /
// COMPRESSED_SRGB_S3TC_DXT1 for opaque BC1, the RGBA_ / SRGB_ALPHA_ forms with punch-through
// alpha, COMPRESSED_RGBA_S3TC_DXT5 / COMPRESSED_SRGB_ALPHA_S3TC_DXT5.
constexpr KtxFormat k_bc1_ktx = {0x83F0, 0x8C4C, k_gl_rgb};
constexpr KtxFormat k_bc1_alpha_ktx = {0x83F1, 0x8C4D, k_gl_rgba};
constexpr KtxFormat k_bc3_ktx = {0x83F3, 0x8C4F, k_gl_rgba};
// ARB_texture_compression_rgtc: COMPRESSED_RED_RGTC1, COMPRESSED_RG_RGTC2 (no sRGB forms).
constexpr KtxFormat k_bc4_ktx = {0x8DBB, k_no_srgb, k_gl_red};
constexpr KtxFormat k_bc5_ktx = {0x8DBD, k_no_srgb, k_gl_rg};
// GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_RGBA.
constexpr KtxFormat k_bc7_ktx = {0x8E8C, 0x8E8D, k_gl_rgba};

constexpr KtxFormat astc_ktx(std::uint32_t n) {
    return KtxFormat{0x93B0 + n, 0x93D0 + n, k_gl_rgba};
}
constexpr KtxFormat k_astc_ktx[k_astc_count] = {
    astc_ktx(0), astc_ktx(1), astc_ktx(2), astc_ktx(3),  astc_ktx(4),  astc_ktx(5),  astc_ktx(6),
    astc_ktx(7), astc_ktx(8), astc_ktx(9), astc_ktx(10), astc_ktx(11), astc_ktx(12), astc_ktx(13),
};

// Place of an ASTC format in k_astc_sizes, or k_astc_count for any other format.
std::uint32_t astc_index(TextureFormat::Enum format) {
    for (std::uint32_t i = 0; i < k_astc_count; ++i) {
        if (k_astc_sizes[i].format == format) {
            return i;
        }
    }
    return k_astc_count;
}

}  // namespace

const BlockInfo* find_block_info(TextureFormat::Enum format) {
    switch (format) {
        case TextureFormat::BC1:
            return &k_bc1_blocks;
        case TextureFormat::BC3:
            return &k_bc3_blocks;
        case TextureFormat::BC4:
            return &k_bc4_blocks;
        case TextureFormat::BC5:
            return &k_bc5_blocks;
        case TextureFormat::BC7:
            return &k_bc7_blocks;
        case TextureFormat::RGBA8:
            return &k_rgba8_blocks;
        default:
            break;
    }
    const std::uint32_t n = astc_index(format);
    return n < k_astc_count ? &k_astc_blocks[n] : nullptr;
}

const KtxFormat* find_ktx_format(TextureFormat::Enum format, Bc1Alpha::Enum bc1_alpha) {
    switch (format) {
        case TextureFormat::BC1:
            return bc1_alpha == Bc1Alpha::PunchThrough ? &k_bc1_alpha_ktx : &k_bc1_ktx;
        case TextureFormat::BC3:
            return &k_bc3_ktx;
        case TextureFormat::BC4:
            return &k_bc4_ktx;
        case TextureFormat::BC5:
            return &k_bc5_ktx;
        case TextureFormat::BC7:
            return &k_bc7_ktx;
        default:
            break;
    }
    const std::uint32_t n = astc_index(format);
    return n < k_astc_count ? &k_astc_ktx[n] : nullptr;
}

bool is_astc(TextureFormat::Enum format) { return astc_index(format) < k_astc_count; }

bool is_bcn(TextureFormat::Enum format) {
    return format == TextureFormat::BC1 || format == TextureFormat::BC3 ||
           format == TextureFormat::BC4 || format == TextureFormat::BC5;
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
