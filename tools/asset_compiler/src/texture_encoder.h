#pragma once

#include <cstdint>
#include <vector>

namespace bimg {
class RowsReady;
}

namespace tarnwick::tools {

// The block format of a texture: the two of the first release, then the others.
enum class CompressFormat : std::uint8_t {
    BC7 = 0,
    ASTC4x4 = 1,
    BC1 = 2,  // RGB, 1-bit alpha when the picture has any other alpha than 255
    BC3 = 3,  // RGBA
    BC4 = 4,  // R only; no sRGB form, no normal map
    BC5 = 5,  // R and G (x and y of a normal map); no sRGB form
    ASTC5x4 = 6,
    ASTC5x5 = 7,
    ASTC6x5 = 8,
    ASTC6x6 = 9,
    ASTC8x5 = 10,
    ASTC8x6 = 11,
    ASTC8x8 = 12,
    ASTC10x5 = 13,
    ASTC10x6 = 14,
    ASTC10x8 = 15,
    ASTC10x10 = 16,
    ASTC12x10 = 17,
    ASTC12x12 = 18,
};

// What the tool knows of each format: its --format value, the name the output line gives it
// and whether it has an sRGB form and can hold a normal map.
struct FormatFacts {
    CompressFormat format;
    const char* value;     // "bc1", "astc6x6"; ASTC 4x4 is also "astc"
    const char* log_name;  // "BC1", "ASTC6x6"
    bool has_srgb;
    bool holds_normal_map;
};

// The facts of format; those of BC7 for a value outside the enumeration (which encodes as BC7).
const FormatFacts& format_facts(CompressFormat format);

// The format whose --format value is value (exact, case-sensitive; "astc" is ASTC 4x4, "auto"
// is none), or null.
const FormatFacts* find_format_value(const char* value);

enum class EncodeQuality : std::uint8_t {
    Fastest = 0,
    Default = 1,
    Highest = 2,
};

// Largest width or height the encoders accept, and the BC7 texel-count bound (the other
// formats have none).
constexpr std::uint32_t k_max_texture_dimension = 65532;
constexpr std::uint64_t k_max_bc7_texels = std::uint64_t{1} << 28;  // exclusive

// True when a picture of width x height can be encoded to format (both sides 1..65532; for BC7
// fewer than 2^28 texels).
bool fits_encoder_limits(std::uint32_t width, std::uint32_t height, CompressFormat format);

// Progress of one encoding: report(user, blocks done, all blocks) is called on the thread that
// encodes, between pieces of work, with the done count never decreasing. report may be null.
struct EncodeProgress {
    void (*report)(void* user, std::uint64_t done, std::uint64_t total) = nullptr;
    void* user = nullptr;
};

// Where the mip filter reads past the picture's edge.
enum class MipEdge : std::uint8_t {
    Clamp = 0,  // repeat the edge texels
    Wrap = 1,   // read the opposite edge (tiling textures)
};

// The file's container: KTX 1, or KTX 2.0 (optionally with Zstandard over every level).
enum class Container : std::uint8_t {
    Ktx1 = 0,
    Ktx2 = 1,
};

// A mip level count meaning the whole chain down to 1x1.
constexpr std::uint32_t k_full_mip_chain = 0;

// Everything that shapes one texture file. The defaults give the single-level, linear file.
struct TextureSettings {
    CompressFormat format = CompressFormat::BC7;
    EncodeQuality quality = EncodeQuality::Default;
    // Levels to write: 1 (level 0 only), k_full_mip_chain, or a count up to full_mip_count.
    std::uint32_t mip_levels = 1;
    // Colour is sRGB: the file carries the sRGB internal format, and levels are filtered in
    // linear light.
    bool srgb = false;
    // In (0, 1): the texture is drawn with an alpha test at this value, and each level keeps
    // level 0's share of texels at or above it; BC1 stores a texel transparent exactly when
    // alpha / 255 is below it. Otherwise off (BC1 then cuts at 0.5, alpha 128).
    double alpha_cutoff = 0.0;
    // RGB holds a tangent-space normal: levels average and renormalise the vectors; BC5 stores
    // x and y of every level's renormalised vectors (level 0's too).
    bool normal_map = false;
    MipEdge mip_edge = MipEdge::Clamp;
    Container container = Container::Ktx1;
    // KTX 2.0 only: 0 for none, else the Zstandard level (1 to 22) every level is packed with.
    std::uint32_t zstd_level = 0;
};

// Levels of the full chain of a width x height picture: floor(log2(max(width, height))) + 1.
std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height);

// The level count settings ask of a width x height picture: full_mip_count for
// k_full_mip_chain, else settings.mip_levels (which may exceed the chain: then encoding fails).
std::uint32_t mip_levels_for(const TextureSettings& settings, std::uint32_t width,
                             std::uint32_t height);

// Encodes width x height RGBA8 pixels (rows top to bottom, no gap) into the complete bytes of a
// KTX1 file holding one image of format (BC1 is named RGB_S3TC_DXT1 when every texel has alpha
// 255, else RGBA_S3TC_DXT1 with texels below alpha 128 transparent). On true, output holds exactly
// the file. On false (null pixels, a zero side, a picture beyond the limits, an encoder failure)
// output is untouched. The encoders use every CPU this process may run on (fewer for small
// pictures); the bytes are the same however many they use.
bool encode_to_ktx(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                   CompressFormat format, EncodeQuality quality, std::vector<std::uint8_t>& output);

// As encode_to_ktx, with the settings of a game texture: the mip levels (made from the pixels,
// each level from the one above, then all levels encoded as one pool of work), the colour space,
// cut-out alpha, normal maps and the filter's edge rule. progress counts the blocks of every
// level. Level 0's blocks are those encode_to_ktx writes for the same format, quality and colour
// space. Also false, with output untouched, for a level count beyond the picture's chain or
// normal_map with srgb, srgb with a format without an sRGB form (BC4, BC5) or normal_map with
// BC4. Besides the output and the payload, the levels' texels (a third of the
// picture's bytes) are held while encoding and released before the file is written.
// With container Ktx2 the same blocks go into a KTX 2.0 file (bimg::imageWriteKtx2), packed
// with Zstandard when zstd_level is set; false for a zstd_level with Ktx1 or beyond 22.
// rows_ready, when not null, tells which rows of pixels are complete while another thread still
// writes them (bimg::EncodeOptions::rowsReady): level 0 is encoded as its rows come, the lower
// levels are made on a thread of their own once level 0 is complete (while its encode goes on)
// and encoded after it; the same bytes, and false when its producer fails.
bool encode_texture_to_ktx(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                           const TextureSettings& settings, std::vector<std::uint8_t>& output,
                           const EncodeProgress& progress = {},
                           bimg::RowsReady* rows_ready = nullptr);

}  // namespace tarnwick::tools
