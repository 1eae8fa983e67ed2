#include "ktx_formats.h"

#include <iterator>

namespace tarnwick::ktx {

namespace {

constexpr std::uint32_t k_red = 0x1903;
constexpr std::uint32_t k_rgb = 0x1907;
constexpr std::uint32_t k_rgba = 0x1908;
constexpr std::uint32_t k_rg = 0x8227;
constexpr std::uint32_t k_unsigned_byte = 0x1401;
constexpr std::uint32_t k_half_float = 0x140B;
constexpr std::uint32_t k_float = 0x1406;

constexpr FormatInfo compressed(std::uint32_t code, const char* name, std::uint32_t base,
                                std::uint32_t width, std::uint32_t height, std::uint32_t bytes) {
    return FormatInfo{code, name, base, true, width, height, bytes, 0, 1, 0};
}

constexpr FormatInfo plain(std::uint32_t code, const char* name, std::uint32_t base,
                           std::uint32_t texel_bytes, std::uint32_t type, std::uint32_t type_size) {
    return FormatInfo{code, name, base, false, 1, 1, texel_bytes, type, type_size, base};
}

// Codes from the OpenGL registry (glext.h) and the extensions that define them:
// ARB_texture_compression_bptc, EXT_texture_compression_s3tc, EXT_texture_sRGB,
// ARB_texture_compression_rgtc, OES_compressed_ETC1_RGB8_texture, OpenGL ES 3.0 (ETC2/EAC),
// KHR_texture_compression_astc_ldr.
constexpr FormatInfo s_formats[] = {
    compressed(0x8E8C, "COMPRESSED_RGBA_BPTC_UNORM", k_rgba, 4, 4, 16),
    compressed(0x8E8D, "COMPRESSED_SRGB_ALPHA_BPTC_UNORM", k_rgba, 4, 4, 16),
    compressed(0x8E8E, "COMPRESSED_RGB_BPTC_SIGNED_FLOAT", k_rgb, 4, 4, 16),
    compressed(0x8E8F, "COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT", k_rgb, 4, 4, 16),
    compressed(0x83F0, "COMPRESSED_RGB_S3TC_DXT1_EXT", k_rgb, 4, 4, 8),
    compressed(0x83F1, "COMPRESSED_RGBA_S3TC_DXT1_EXT", k_rgba, 4, 4, 8),
    compressed(0x83F2, "COMPRESSED_RGBA_S3TC_DXT3_EXT", k_rgba, 4, 4, 16),
    compressed(0x83F3, "COMPRESSED_RGBA_S3TC_DXT5_EXT", k_rgba, 4, 4, 16),
    compressed(0x8C4C, "COMPRESSED_SRGB_S3TC_DXT1_EXT", k_rgb, 4, 4, 8),
    compressed(0x8C4D, "COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT", k_rgba, 4, 4, 8),
    compressed(0x8C4E, "COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT", k_rgba, 4, 4, 16),
    compressed(0x8C4F, "COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT", k_rgba, 4, 4, 16),
    compressed(0x8DBB, "COMPRESSED_RED_RGTC1", k_red, 4, 4, 8),
    compressed(0x8DBC, "COMPRESSED_SIGNED_RED_RGTC1", k_red, 4, 4, 8),
    compressed(0x8DBD, "COMPRESSED_RG_RGTC2", k_rg, 4, 4, 16),
    compressed(0x8DBE, "COMPRESSED_SIGNED_RG_RGTC2", k_rg, 4, 4, 16),
    compressed(0x8D64, "ETC1_RGB8_OES", k_rgb, 4, 4, 8),
    compressed(0x9270, "COMPRESSED_R11_EAC", k_red, 4, 4, 8),
    compressed(0x9271, "COMPRESSED_SIGNED_R11_EAC", k_red, 4, 4, 8),
    compressed(0x9272, "COMPRESSED_RG11_EAC", k_rg, 4, 4, 16),
    compressed(0x9273, "COMPRESSED_SIGNED_RG11_EAC", k_rg, 4, 4, 16),
    compressed(0x9274, "COMPRESSED_RGB8_ETC2", k_rgb, 4, 4, 8),
    compressed(0x9275, "COMPRESSED_SRGB8_ETC2", k_rgb, 4, 4, 8),
    compressed(0x9276, "COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2", k_rgba, 4, 4, 8),
    compressed(0x9277, "COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", k_rgba, 4, 4, 8),
    compressed(0x9278, "COMPRESSED_RGBA8_ETC2_EAC", k_rgba, 4, 4, 16),
    compressed(0x9279, "COMPRESSED_SRGB8_ALPHA8_ETC2_EAC", k_rgba, 4, 4, 16),
    compressed(0x93B0, "COMPRESSED_RGBA_ASTC_4x4", k_rgba, 4, 4, 16),
    compressed(0x93B1, "COMPRESSED_RGBA_ASTC_5x4", k_rgba, 5, 4, 16),
    compressed(0x93B2, "COMPRESSED_RGBA_ASTC_5x5", k_rgba, 5, 5, 16),
    compressed(0x93B3, "COMPRESSED_RGBA_ASTC_6x5", k_rgba, 6, 5, 16),
    compressed(0x93B4, "COMPRESSED_RGBA_ASTC_6x6", k_rgba, 6, 6, 16),
    compressed(0x93B5, "COMPRESSED_RGBA_ASTC_8x5", k_rgba, 8, 5, 16),
    compressed(0x93B6, "COMPRESSED_RGBA_ASTC_8x6", k_rgba, 8, 6, 16),
    compressed(0x93B7, "COMPRESSED_RGBA_ASTC_8x8", k_rgba, 8, 8, 16),
    compressed(0x93B8, "COMPRESSED_RGBA_ASTC_10x5", k_rgba, 10, 5, 16),
    compressed(0x93B9, "COMPRESSED_RGBA_ASTC_10x6", k_rgba, 10, 6, 16),
    compressed(0x93BA, "COMPRESSED_RGBA_ASTC_10x8", k_rgba, 10, 8, 16),
    compressed(0x93BB, "COMPRESSED_RGBA_ASTC_10x10", k_rgba, 10, 10, 16),
    compressed(0x93BC, "COMPRESSED_RGBA_ASTC_12x10", k_rgba, 12, 10, 16),
    compressed(0x93BD, "COMPRESSED_RGBA_ASTC_12x12", k_rgba, 12, 12, 16),
    compressed(0x93D0, "COMPRESSED_SRGB8_ALPHA8_ASTC_4x4", k_rgba, 4, 4, 16),
    compressed(0x93D1, "COMPRESSED_SRGB8_ALPHA8_ASTC_5x4", k_rgba, 5, 4, 16),
    compressed(0x93D2, "COMPRESSED_SRGB8_ALPHA8_ASTC_5x5", k_rgba, 5, 5, 16),
    compressed(0x93D3, "COMPRESSED_SRGB8_ALPHA8_ASTC_6x5", k_rgba, 6, 5, 16),
    compressed(0x93D4, "COMPRESSED_SRGB8_ALPHA8_ASTC_6x6", k_rgba, 6, 6, 16),
    compressed(0x93D5, "COMPRESSED_SRGB8_ALPHA8_ASTC_8x5", k_rgba, 8, 5, 16),
    compressed(0x93D6, "COMPRESSED_SRGB8_ALPHA8_ASTC_8x6", k_rgba, 8, 6, 16),
    compressed(0x93D7, "COMPRESSED_SRGB8_ALPHA8_ASTC_8x8", k_rgba, 8, 8, 16),
    compressed(0x93D8, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x5", k_rgba, 10, 5, 16),
    compressed(0x93D9, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x6", k_rgba, 10, 6, 16),
    compressed(0x93DA, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x8", k_rgba, 10, 8, 16),
    compressed(0x93DB, "COMPRESSED_SRGB8_ALPHA8_ASTC_10x10", k_rgba, 10, 10, 16),
    compressed(0x93DC, "COMPRESSED_SRGB8_ALPHA8_ASTC_12x10", k_rgba, 12, 10, 16),
    compressed(0x93DD, "COMPRESSED_SRGB8_ALPHA8_ASTC_12x12", k_rgba, 12, 12, 16),
    plain(0x8229, "R8", k_red, 1, k_unsigned_byte, 1),
    plain(0x822B, "RG8", k_rg, 2, k_unsigned_byte, 1),
    plain(0x8051, "RGB8", k_rgb, 3, k_unsigned_byte, 1),
    plain(0x8058, "RGBA8", k_rgba, 4, k_unsigned_byte, 1),
    plain(0x8C41, "SRGB8", k_rgb, 3, k_unsigned_byte, 1),
    plain(0x8C43, "SRGB8_ALPHA8", k_rgba, 4, k_unsigned_byte, 1),
    plain(0x1907, "RGB", k_rgb, 3, k_unsigned_byte, 1),
    plain(0x1908, "RGBA", k_rgba, 4, k_unsigned_byte, 1),
    plain(0x881A, "RGBA16F", k_rgba, 8, k_half_float, 2),
    plain(0x8814, "RGBA32F", k_rgba, 16, k_float, 4),
};

struct Name {
    std::uint32_t code;
    const char* name;
};

constexpr Name s_base_formats[] = {
    {0x1903, "RED"},
    {0x8227, "RG"},
    {0x1907, "RGB"},
    {0x1908, "RGBA"},
    {0x1906, "ALPHA"},
    {0x1909, "LUMINANCE"},
    {0x190A, "LUMINANCE_ALPHA"},
    {0x80E0, "BGR"},
    {0x80E1, "BGRA"},
    {0x1902, "DEPTH_COMPONENT"},
    {0x84F9, "DEPTH_STENCIL"},
};

constexpr Name s_types[] = {
    {0x1400, "BYTE"}, {0x1401, "UNSIGNED_BYTE"}, {0x1402, "SHORT"}, {0x1403, "UNSIGNED_SHORT"},
    {0x1404, "INT"},  {0x1405, "UNSIGNED_INT"},  {0x1406, "FLOAT"}, {0x140B, "HALF_FLOAT"},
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

const char* base_format_name(std::uint32_t base_format) {
    return find_name(std::begin(s_base_formats), std::end(s_base_formats), base_format);
}

const char* type_name(std::uint32_t gl_type) {
    return find_name(std::begin(s_types), std::end(s_types), gl_type);
}

}  // namespace tarnwick::ktx
