#include "ktx_formats.h"

#include <iterator>

namespace tarnwick::ktx {

namespace {

// Base and pixel formats.
constexpr std::uint32_t k_stencil_index = 0x1901;
constexpr std::uint32_t k_depth_component = 0x1902;
constexpr std::uint32_t k_red = 0x1903;
constexpr std::uint32_t k_alpha = 0x1906;
constexpr std::uint32_t k_rgb = 0x1907;
constexpr std::uint32_t k_rgba = 0x1908;
constexpr std::uint32_t k_luminance = 0x1909;
constexpr std::uint32_t k_luminance_alpha = 0x190A;
constexpr std::uint32_t k_rg = 0x8227;
constexpr std::uint32_t k_rg_integer = 0x8228;
constexpr std::uint32_t k_depth_stencil = 0x84F9;
constexpr std::uint32_t k_red_integer = 0x8D94;
constexpr std::uint32_t k_rgb_integer = 0x8D98;
constexpr std::uint32_t k_rgba_integer = 0x8D99;

// Types.
constexpr std::uint32_t k_byte = 0x1400;
constexpr std::uint32_t k_unsigned_byte = 0x1401;
constexpr std::uint32_t k_short = 0x1402;
constexpr std::uint32_t k_unsigned_short = 0x1403;
constexpr std::uint32_t k_int = 0x1404;
constexpr std::uint32_t k_unsigned_int = 0x1405;
constexpr std::uint32_t k_float = 0x1406;
constexpr std::uint32_t k_half_float = 0x140B;
constexpr std::uint32_t k_unsigned_byte_3_3_2 = 0x8032;
constexpr std::uint32_t k_unsigned_short_4_4_4_4 = 0x8033;
constexpr std::uint32_t k_unsigned_short_5_5_5_1 = 0x8034;
constexpr std::uint32_t k_unsigned_short_5_6_5 = 0x8363;
constexpr std::uint32_t k_unsigned_int_2_10_10_10_rev = 0x8368;
constexpr std::uint32_t k_unsigned_int_24_8 = 0x84FA;
constexpr std::uint32_t k_unsigned_int_10f_11f_11f_rev = 0x8C3B;
constexpr std::uint32_t k_unsigned_int_5_9_9_9_rev = 0x8C3E;
constexpr std::uint32_t k_float_32_unsigned_int_24_8_rev = 0x8DAD;

constexpr bool k_srgb = true;
constexpr bool k_linear = false;

constexpr FormatInfo compressed(std::uint32_t code, const char* name, std::uint32_t base, bool srgb,
                                std::uint32_t width, std::uint32_t height, std::uint32_t bytes,
                                std::uint32_t min_blocks = 1) {
    return FormatInfo{code, name, base, true, srgb, width, height, bytes, min_blocks, 0, 1, 0};
}

// ASTC: 16-byte blocks of width x height texels; one code serves the LDR and the HDR profile.
constexpr FormatInfo astc(std::uint32_t code, const char* name, bool srgb, std::uint32_t width,
                          std::uint32_t height) {
    return compressed(code, name, k_rgba, srgb, width, height, 16);
}

// PVRTC version 1 takes at least 2 x 2 blocks (8 x 8 texels at 4 bits per texel, 16 x 8 at 2);
// version 2 has no such floor. Blocks are 8 bytes.
constexpr FormatInfo pvrtc1(std::uint32_t code, const char* name, std::uint32_t base, bool srgb,
                            std::uint32_t width) {
    return compressed(code, name, base, srgb, width, 4, 8, 2);
}

// Uncompressed data: the pixel format and type it is stored as, the type's size (the unit a
// byte-order swap works on) and the bytes of one texel.
constexpr FormatInfo plain(std::uint32_t code, const char* name, std::uint32_t base,
                           std::uint32_t format, std::uint32_t type, std::uint32_t type_size,
                           std::uint32_t texel_bytes, bool srgb = false) {
    return FormatInfo{code, name, base, false, srgb, 1, 1, texel_bytes, 1, type, type_size, format};
}

// Codes from the OpenGL registry (gl.xml, glext.h): OpenGL 4.6 core, OpenGL ES 3.2, and the
// extensions that define the compressed families: EXT_texture_compression_s3tc,
// EXT_texture_sRGB, ARB_texture_compression_rgtc, ARB_texture_compression_bptc,
// OES_compressed_ETC1_RGB8_texture, KHR_texture_compression_astc_ldr/_hdr,
// IMG_texture_compression_pvrtc/_pvrtc2 and EXT_pvrtc_sRGB. Uncompressed formats are described
// by the one format/type pair that carries their texels exactly (the packed type where there
// is one); the legacy sized formats narrower than a byte per channel by bytes or shorts.
constexpr FormatInfo s_formats[] = {
    // S3TC / DXT
    compressed(0x83F0, "COMPRESSED_RGB_S3TC_DXT1_EXT", k_rgb, k_linear, 4, 4, 8),
    compressed(0x83F1, "COMPRESSED_RGBA_S3TC_DXT1_EXT", k_rgba, k_linear, 4, 4, 8),
    compressed(0x83F2, "COMPRESSED_RGBA_S3TC_DXT3_EXT", k_rgba, k_linear, 4, 4, 16),
    compressed(0x83F3, "COMPRESSED_RGBA_S3TC_DXT5_EXT", k_rgba, k_linear, 4, 4, 16),
    compressed(0x8C4C, "COMPRESSED_SRGB_S3TC_DXT1_EXT", k_rgb, k_srgb, 4, 4, 8),
    compressed(0x8C4D, "COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT", k_rgba, k_srgb, 4, 4, 8),
    compressed(0x8C4E, "COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT", k_rgba, k_srgb, 4, 4, 16),
    compressed(0x8C4F, "COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT", k_rgba, k_srgb, 4, 4, 16),
    // RGTC
    compressed(0x8DBB, "COMPRESSED_RED_RGTC1", k_red, k_linear, 4, 4, 8),
    compressed(0x8DBC, "COMPRESSED_SIGNED_RED_RGTC1", k_red, k_linear, 4, 4, 8),
    compressed(0x8DBD, "COMPRESSED_RG_RGTC2", k_rg, k_linear, 4, 4, 16),
    compressed(0x8DBE, "COMPRESSED_SIGNED_RG_RGTC2", k_rg, k_linear, 4, 4, 16),
    // BPTC
    compressed(0x8E8C, "COMPRESSED_RGBA_BPTC_UNORM", k_rgba, k_linear, 4, 4, 16),
    compressed(0x8E8D, "COMPRESSED_SRGB_ALPHA_BPTC_UNORM", k_rgba, k_srgb, 4, 4, 16),
    compressed(0x8E8E, "COMPRESSED_RGB_BPTC_SIGNED_FLOAT", k_rgb, k_linear, 4, 4, 16),
    compressed(0x8E8F, "COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT", k_rgb, k_linear, 4, 4, 16),
    // ETC1, ETC2 and EAC
    compressed(0x8D64, "ETC1_RGB8_OES", k_rgb, k_linear, 4, 4, 8),
    compressed(0x9270, "COMPRESSED_R11_EAC", k_red, k_linear, 4, 4, 8),
    compressed(0x9271, "COMPRESSED_SIGNED_R11_EAC", k_red, k_linear, 4, 4, 8),
    compressed(0x9272, "COMPRESSED_RG11_EAC", k_rg, k_linear, 4, 4, 16),
    compressed(0x9273, "COMPRESSED_SIGNED_RG11_EAC", k_rg, k_linear, 4, 4, 16),
    compressed(0x9274, "COMPRESSED_RGB8_ETC2", k_rgb, k_linear, 4, 4, 8),
    compressed(0x9275, "COMPRESSED_SRGB8_ETC2", k_rgb, k_srgb, 4, 4, 8),
    compressed(0x9276, "COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2", k_rgba, k_linear, 4, 4, 8),
    compressed(0x9277, "COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", k_rgba, k_srgb, 4, 4, 8),
    compressed(0x9278, "COMPRESSED_RGBA8_ETC2_EAC", k_rgba, k_linear, 4, 4, 16),
    compressed(0x9279, "COMPRESSED_SRGB8_ALPHA8_ETC2_EAC", k_rgba, k_srgb, 4, 4, 16),
    // ASTC 2D
    astc(0x93B0, "COMPRESSED_RGBA_ASTC_4x4", k_linear, 4, 4),
    astc(0x93B1, "COMPRESSED_RGBA_ASTC_5x4", k_linear, 5, 4),
    astc(0x93B2, "COMPRESSED_RGBA_ASTC_5x5", k_linear, 5, 5),
    astc(0x93B3, "COMPRESSED_RGBA_ASTC_6x5", k_linear, 6, 5),
    astc(0x93B4, "COMPRESSED_RGBA_ASTC_6x6", k_linear, 6, 6),
    astc(0x93B5, "COMPRESSED_RGBA_ASTC_8x5", k_linear, 8, 5),
    astc(0x93B6, "COMPRESSED_RGBA_ASTC_8x6", k_linear, 8, 6),
    astc(0x93B7, "COMPRESSED_RGBA_ASTC_8x8", k_linear, 8, 8),
    astc(0x93B8, "COMPRESSED_RGBA_ASTC_10x5", k_linear, 10, 5),
    astc(0x93B9, "COMPRESSED_RGBA_ASTC_10x6", k_linear, 10, 6),
    astc(0x93BA, "COMPRESSED_RGBA_ASTC_10x8", k_linear, 10, 8),
    astc(0x93BB, "COMPRESSED_RGBA_ASTC_10x10", k_linear, 10, 10),
    astc(0x93BC, "COMPRESSED_RGBA_ASTC_12x10", k_linear, 12, 10),
    astc(0x93BD, "COMPRESSED_RGBA_ASTC_12x12", k_linear, 12, 12),
    astc(0x93D0, "COMPRESSED_SRGB8_ALPHA8_ASTC_4x4", k_srgb, 4, 4),
    astc(0x93D1, "COMPRESSED_SRGB8_ALPHA8_ASTC_5x4", k_srgb, 5, 4),
    astc(0x93D2, "COMPRESSED_SRGB8_ALPHA8_ASTC_5x5", k_srgb, 5, 5),
    astc(0x93D3, "COMPRESSED_SRGB8_ALPHA8_ASTC_6x5", k_srgb, 6, 5),
    astc(0x93D4, "COMPRESSED_SRGB8_ALPHA8_ASTC_6x6", k_srgb, 6, 6),
    astc(0x93D5, "COMPRESSED_SRGB8_ALPHA8_ASTC_8x5", k_srgb, 8, 5),
    astc(0x93D6, "COMPRESSED_SRGB8_ALPHA8_ASTC_8x6", k_srgb, 8, 6),
    astc(0x93D7, "COMPRESSED_SRGB8_ALPHA8_ASTC_8x8", k_srgb, 8, 8),
    astc(0x93D8, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x5", k_srgb, 10, 5),
    astc(0x93D9, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x6", k_srgb, 10, 6),
    astc(0x93DA, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x8", k_srgb, 10, 8),
    astc(0x93DB, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x10", k_srgb, 10, 10),
    astc(0x93DC, "COMPRESSED_SRGB8_ALPHA8_ASTC_12x10", k_srgb, 12, 10),
    astc(0x93DD, "COMPRESSED_SRGB8_ALPHA8_ASTC_12x12", k_srgb, 12, 12),
    // PVRTC
    pvrtc1(0x8C00, "COMPRESSED_RGB_PVRTC_4BPPV1_IMG", k_rgb, k_linear, 4),
    pvrtc1(0x8C01, "COMPRESSED_RGB_PVRTC_2BPPV1_IMG", k_rgb, k_linear, 8),
    pvrtc1(0x8C02, "COMPRESSED_RGBA_PVRTC_4BPPV1_IMG", k_rgba, k_linear, 4),
    pvrtc1(0x8C03, "COMPRESSED_RGBA_PVRTC_2BPPV1_IMG", k_rgba, k_linear, 8),
    pvrtc1(0x8A54, "COMPRESSED_SRGB_PVRTC_2BPPV1_EXT", k_rgb, k_srgb, 8),
    pvrtc1(0x8A55, "COMPRESSED_SRGB_PVRTC_4BPPV1_EXT", k_rgb, k_srgb, 4),
    pvrtc1(0x8A56, "COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT", k_rgba, k_srgb, 8),
    pvrtc1(0x8A57, "COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT", k_rgba, k_srgb, 4),
    compressed(0x9137, "COMPRESSED_RGBA_PVRTC_2BPPV2_IMG", k_rgba, k_linear, 8, 4, 8),
    compressed(0x9138, "COMPRESSED_RGBA_PVRTC_4BPPV2_IMG", k_rgba, k_linear, 4, 4, 8),
    compressed(0x93F0, "COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV2_IMG", k_rgba, k_srgb, 8, 4, 8),
    compressed(0x93F1, "COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV2_IMG", k_rgba, k_srgb, 4, 4, 8),

    // Unsized formats OpenGL ES still takes as internal formats, with bytes.
    plain(0x1906, "ALPHA", k_alpha, k_alpha, k_unsigned_byte, 1, 1),
    plain(0x1909, "LUMINANCE", k_luminance, k_luminance, k_unsigned_byte, 1, 1),
    plain(0x190A, "LUMINANCE_ALPHA", k_luminance_alpha, k_luminance_alpha, k_unsigned_byte, 1, 2),
    plain(0x1907, "RGB", k_rgb, k_rgb, k_unsigned_byte, 1, 3),
    plain(0x1908, "RGBA", k_rgba, k_rgba, k_unsigned_byte, 1, 4),
    // Normalized fixed point
    plain(0x8229, "R8", k_red, k_red, k_unsigned_byte, 1, 1),
    plain(0x8F94, "R8_SNORM", k_red, k_red, k_byte, 1, 1),
    plain(0x822A, "R16", k_red, k_red, k_unsigned_short, 2, 2),
    plain(0x8F98, "R16_SNORM", k_red, k_red, k_short, 2, 2),
    plain(0x822B, "RG8", k_rg, k_rg, k_unsigned_byte, 1, 2),
    plain(0x8F95, "RG8_SNORM", k_rg, k_rg, k_byte, 1, 2),
    plain(0x822C, "RG16", k_rg, k_rg, k_unsigned_short, 2, 4),
    plain(0x8F99, "RG16_SNORM", k_rg, k_rg, k_short, 2, 4),
    plain(0x2A10, "R3_G3_B2", k_rgb, k_rgb, k_unsigned_byte_3_3_2, 1, 1),
    plain(0x804F, "RGB4", k_rgb, k_rgb, k_unsigned_byte, 1, 3),
    plain(0x8050, "RGB5", k_rgb, k_rgb, k_unsigned_byte, 1, 3),
    plain(0x8D62, "RGB565", k_rgb, k_rgb, k_unsigned_short_5_6_5, 2, 2),
    plain(0x8051, "RGB8", k_rgb, k_rgb, k_unsigned_byte, 1, 3),
    plain(0x8F96, "RGB8_SNORM", k_rgb, k_rgb, k_byte, 1, 3),
    plain(0x8052, "RGB10", k_rgb, k_rgb, k_unsigned_short, 2, 6),
    plain(0x8053, "RGB12", k_rgb, k_rgb, k_unsigned_short, 2, 6),
    plain(0x8054, "RGB16", k_rgb, k_rgb, k_unsigned_short, 2, 6),
    plain(0x8F9A, "RGB16_SNORM", k_rgb, k_rgb, k_short, 2, 6),
    plain(0x8055, "RGBA2", k_rgba, k_rgba, k_unsigned_byte, 1, 4),
    plain(0x8056, "RGBA4", k_rgba, k_rgba, k_unsigned_short_4_4_4_4, 2, 2),
    plain(0x8057, "RGB5_A1", k_rgba, k_rgba, k_unsigned_short_5_5_5_1, 2, 2),
    plain(0x8058, "RGBA8", k_rgba, k_rgba, k_unsigned_byte, 1, 4),
    plain(0x8F97, "RGBA8_SNORM", k_rgba, k_rgba, k_byte, 1, 4),
    plain(0x8059, "RGB10_A2", k_rgba, k_rgba, k_unsigned_int_2_10_10_10_rev, 4, 4),
    plain(0x805A, "RGBA12", k_rgba, k_rgba, k_unsigned_short, 2, 8),
    plain(0x805B, "RGBA16", k_rgba, k_rgba, k_unsigned_short, 2, 8),
    plain(0x8F9B, "RGBA16_SNORM", k_rgba, k_rgba, k_short, 2, 8),
    plain(0x8C41, "SRGB8", k_rgb, k_rgb, k_unsigned_byte, 1, 3, k_srgb),
    plain(0x8C43, "SRGB8_ALPHA8", k_rgba, k_rgba, k_unsigned_byte, 1, 4, k_srgb),
    // Floating point
    plain(0x822D, "R16F", k_red, k_red, k_half_float, 2, 2),
    plain(0x822F, "RG16F", k_rg, k_rg, k_half_float, 2, 4),
    plain(0x881B, "RGB16F", k_rgb, k_rgb, k_half_float, 2, 6),
    plain(0x881A, "RGBA16F", k_rgba, k_rgba, k_half_float, 2, 8),
    plain(0x822E, "R32F", k_red, k_red, k_float, 4, 4),
    plain(0x8230, "RG32F", k_rg, k_rg, k_float, 4, 8),
    plain(0x8815, "RGB32F", k_rgb, k_rgb, k_float, 4, 12),
    plain(0x8814, "RGBA32F", k_rgba, k_rgba, k_float, 4, 16),
    plain(0x8C3A, "R11F_G11F_B10F", k_rgb, k_rgb, k_unsigned_int_10f_11f_11f_rev, 4, 4),
    plain(0x8C3D, "RGB9_E5", k_rgb, k_rgb, k_unsigned_int_5_9_9_9_rev, 4, 4),
    // Integer
    plain(0x8231, "R8I", k_red, k_red_integer, k_byte, 1, 1),
    plain(0x8232, "R8UI", k_red, k_red_integer, k_unsigned_byte, 1, 1),
    plain(0x8233, "R16I", k_red, k_red_integer, k_short, 2, 2),
    plain(0x8234, "R16UI", k_red, k_red_integer, k_unsigned_short, 2, 2),
    plain(0x8235, "R32I", k_red, k_red_integer, k_int, 4, 4),
    plain(0x8236, "R32UI", k_red, k_red_integer, k_unsigned_int, 4, 4),
    plain(0x8237, "RG8I", k_rg, k_rg_integer, k_byte, 1, 2),
    plain(0x8238, "RG8UI", k_rg, k_rg_integer, k_unsigned_byte, 1, 2),
    plain(0x8239, "RG16I", k_rg, k_rg_integer, k_short, 2, 4),
    plain(0x823A, "RG16UI", k_rg, k_rg_integer, k_unsigned_short, 2, 4),
    plain(0x823B, "RG32I", k_rg, k_rg_integer, k_int, 4, 8),
    plain(0x823C, "RG32UI", k_rg, k_rg_integer, k_unsigned_int, 4, 8),
    plain(0x8D8F, "RGB8I", k_rgb, k_rgb_integer, k_byte, 1, 3),
    plain(0x8D7D, "RGB8UI", k_rgb, k_rgb_integer, k_unsigned_byte, 1, 3),
    plain(0x8D89, "RGB16I", k_rgb, k_rgb_integer, k_short, 2, 6),
    plain(0x8D77, "RGB16UI", k_rgb, k_rgb_integer, k_unsigned_short, 2, 6),
    plain(0x8D83, "RGB32I", k_rgb, k_rgb_integer, k_int, 4, 12),
    plain(0x8D71, "RGB32UI", k_rgb, k_rgb_integer, k_unsigned_int, 4, 12),
    plain(0x8D8E, "RGBA8I", k_rgba, k_rgba_integer, k_byte, 1, 4),
    plain(0x8D7C, "RGBA8UI", k_rgba, k_rgba_integer, k_unsigned_byte, 1, 4),
    plain(0x8D88, "RGBA16I", k_rgba, k_rgba_integer, k_short, 2, 8),
    plain(0x8D76, "RGBA16UI", k_rgba, k_rgba_integer, k_unsigned_short, 2, 8),
    plain(0x8D82, "RGBA32I", k_rgba, k_rgba_integer, k_int, 4, 16),
    plain(0x8D70, "RGBA32UI", k_rgba, k_rgba_integer, k_unsigned_int, 4, 16),
    plain(0x906F, "RGB10_A2UI", k_rgba, k_rgba_integer, k_unsigned_int_2_10_10_10_rev, 4, 4),
    // Depth and stencil
    plain(0x81A5, "DEPTH_COMPONENT16", k_depth_component, k_depth_component, k_unsigned_short, 2,
          2),
    plain(0x81A6, "DEPTH_COMPONENT24", k_depth_component, k_depth_component, k_unsigned_int, 4, 4),
    plain(0x81A7, "DEPTH_COMPONENT32", k_depth_component, k_depth_component, k_unsigned_int, 4, 4),
    plain(0x8CAC, "DEPTH_COMPONENT32F", k_depth_component, k_depth_component, k_float, 4, 4),
    plain(0x88F0, "DEPTH24_STENCIL8", k_depth_stencil, k_depth_stencil, k_unsigned_int_24_8, 4, 4),
    plain(0x8CAD, "DEPTH32F_STENCIL8", k_depth_stencil, k_depth_stencil,
          k_float_32_unsigned_int_24_8_rev, 4, 8),
    plain(0x8D46, "STENCIL_INDEX1", k_stencil_index, k_stencil_index, k_unsigned_byte, 1, 1),
    plain(0x8D47, "STENCIL_INDEX4", k_stencil_index, k_stencil_index, k_unsigned_byte, 1, 1),
    plain(0x8D48, "STENCIL_INDEX8", k_stencil_index, k_stencil_index, k_unsigned_byte, 1, 1),
    plain(0x8D49, "STENCIL_INDEX16", k_stencil_index, k_stencil_index, k_unsigned_short, 2, 2),
};

struct Name {
    std::uint32_t code;
    const char* name;
};

constexpr Name s_base_formats[] = {
    {0x1901, "STENCIL_INDEX"},
    {0x1902, "DEPTH_COMPONENT"},
    {0x1903, "RED"},
    {0x1904, "GREEN"},
    {0x1905, "BLUE"},
    {0x1906, "ALPHA"},
    {0x1907, "RGB"},
    {0x1908, "RGBA"},
    {0x1909, "LUMINANCE"},
    {0x190A, "LUMINANCE_ALPHA"},
    {0x80E0, "BGR"},
    {0x80E1, "BGRA"},
    {0x8227, "RG"},
    {0x8228, "RG_INTEGER"},
    {0x84F9, "DEPTH_STENCIL"},
    {0x8D94, "RED_INTEGER"},
    {0x8D95, "GREEN_INTEGER"},
    {0x8D96, "BLUE_INTEGER"},
    {0x8D97, "ALPHA_INTEGER"},
    {0x8D98, "RGB_INTEGER"},
    {0x8D99, "RGBA_INTEGER"},
    {0x8C40, "SRGB"},  // OpenGL ES EXT_sRGB's unsized formats
    {0x8C42, "SRGB_ALPHA"},
    {0x8D9A, "BGR_INTEGER"},
    {0x8D9B, "BGRA_INTEGER"},
};

constexpr Name s_types[] = {
    {0x1400, "BYTE"},
    {0x1401, "UNSIGNED_BYTE"},
    {0x1402, "SHORT"},
    {0x1403, "UNSIGNED_SHORT"},
    {0x1404, "INT"},
    {0x1405, "UNSIGNED_INT"},
    {0x1406, "FLOAT"},
    {0x140B, "HALF_FLOAT"},
    {0x8032, "UNSIGNED_BYTE_3_3_2"},
    {0x8033, "UNSIGNED_SHORT_4_4_4_4"},
    {0x8034, "UNSIGNED_SHORT_5_5_5_1"},
    {0x8035, "UNSIGNED_INT_8_8_8_8"},
    {0x8036, "UNSIGNED_INT_10_10_10_2"},
    {0x8362, "UNSIGNED_BYTE_2_3_3_REV"},
    {0x8363, "UNSIGNED_SHORT_5_6_5"},
    {0x8364, "UNSIGNED_SHORT_5_6_5_REV"},
    {0x8365, "UNSIGNED_SHORT_4_4_4_4_REV"},
    {0x8366, "UNSIGNED_SHORT_1_5_5_5_REV"},
    {0x8367, "UNSIGNED_INT_8_8_8_8_REV"},
    {0x8368, "UNSIGNED_INT_2_10_10_10_REV"},
    {0x84FA, "UNSIGNED_INT_24_8"},
    {0x8C3B, "UNSIGNED_INT_10F_11F_11F_REV"},
    {0x8C3E, "UNSIGNED_INT_5_9_9_9_REV"},
    {0x8DAD, "FLOAT_32_UNSIGNED_INT_24_8_REV"},
};

const char* find_name(const Name* first, const Name* last, std::uint32_t code) {
    for (const Name* entry = first; entry != last; ++entry) {
        if (entry->code == code) {
            return entry->name;
        }
    }
    return nullptr;
}

}  // namespace

const FormatInfo* find_format(std::uint32_t internal_format) {
    for (const FormatInfo& format : s_formats) {
        if (format.internal_format == internal_format) {
            return &format;
        }
    }
    return nullptr;
}

const FormatInfo* all_formats(std::size_t& count) {
    count = std::size(s_formats);
    return s_formats;
}

const char* base_format_name(std::uint32_t base_format) {
    return find_name(std::begin(s_base_formats), std::end(s_base_formats), base_format);
}

const char* type_name(std::uint32_t gl_type) {
    return find_name(std::begin(s_types), std::end(s_types), gl_type);
}

}  // namespace tarnwick::ktx
