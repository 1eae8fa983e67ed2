#pragma once

// The OpenGL formats a KTX 1 file can name: every sized internal format of OpenGL 4.6 and
// OpenGL ES 3.2 (with the unsized ones ES still takes), and the compressed formats of the
// S3TC, RGTC, BPTC, ETC1, ETC2/EAC, ASTC (2D, LDR and HDR) and PVRTC families. Enough to name a
// glInternalFormat, check its glBaseInternalFormat (and for uncompressed data its glType,
// glTypeSize and glFormat) and work out how many bytes each mip level must hold.

#include <cstddef>
#include <cstdint>

namespace tarnwick::ktx {

// GL enumerants used by the reader and the commands.
constexpr std::uint32_t k_gl_rgba_bptc_unorm = 0x8E8C;
constexpr std::uint32_t k_gl_srgb_alpha_bptc_unorm = 0x8E8D;
constexpr std::uint32_t k_gl_rgba_astc_4x4 = 0x93B0;
constexpr std::uint32_t k_gl_srgb8_alpha8_astc_4x4 = 0x93D0;

struct FormatInfo {
    std::uint32_t internal_format;  // glInternalFormat
    const char* name;               // without the GL_ prefix, e.g. "COMPRESSED_RGBA_BPTC_UNORM"
    std::uint32_t base_format;      // the glBaseInternalFormat it must come with
    bool compressed;
    bool srgb;  // colour channels hold sRGB-encoded values
    // Compressed: a block of block_width x block_height texels takes block_bytes.
    // Uncompressed: block_width = block_height = 1 and block_bytes is the bytes per texel.
    std::uint32_t block_width;
    std::uint32_t block_height;
    std::uint32_t block_bytes;
    // Compressed only: the fewest blocks across and down an image takes, however small it is
    // (2 and 2 for PVRTC version 1, 1 and 1 for every other family).
    std::uint32_t min_blocks;
    // Uncompressed only: the glType, glTypeSize and glFormat the data must be described with.
    std::uint32_t gl_type;
    std::uint32_t gl_type_size;
    std::uint32_t gl_format;
};

// The entry for a glInternalFormat, or null when this reader does not know it.
const FormatInfo* find_format(std::uint32_t internal_format);

// Every entry, for the tests: count entries from the returned address.
const FormatInfo* all_formats(std::size_t& count);

// The name of a base format or a pixel format (glBaseInternalFormat, glFormat), such as "RGBA";
// null when unknown.
const char* base_format_name(std::uint32_t base_format);

// The name of a glType such as "UNSIGNED_BYTE"; null when unknown.
const char* type_name(std::uint32_t gl_type);

}  // namespace tarnwick::ktx
