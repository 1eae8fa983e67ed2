// show_texture <file.ktx>: prints a KTX 1 texture's size, block format, colour space and mip level
// count, and for BC7 the first texel of its first block. A game program built on tarnwick::core
// and tarnwick::bc7.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bc7/bc7.h"
#include "tarnwick/file_system.h"

namespace {

constexpr std::uint8_t k_ktx1_identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1',
                                                0xBB, '\r', '\n', 0x1A, '\n'};
constexpr std::size_t k_ktx1_header_bytes = 64;
constexpr std::size_t k_image_size_bytes = 4;  // the image size word before the first image
constexpr std::uint32_t k_gl_bc7 = 0x8E8C;     // GL_COMPRESSED_RGBA_BPTC_UNORM
constexpr std::uint32_t k_gl_astc_4x4 = 0x93B0;  // GL_COMPRESSED_RGBA_ASTC_4x4_KHR
constexpr std::uint32_t k_gl_bc7_srgb = 0x8E8D;  // GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM
constexpr std::uint32_t k_gl_astc_4x4_srgb = 0x93D0;  // GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR

// Header words are little-endian in the files the compiler writes.
std::uint32_t header_word(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: show_texture <file.ktx>\n");
        return 1;
    }
    const tarnwick::Result<std::string> file = tarnwick::platform::read_file(argv[1]);
    if (!file.ok || file.value.size() < k_ktx1_header_bytes + k_image_size_bytes ||
        std::memcmp(file.value.data(), k_ktx1_identifier, sizeof(k_ktx1_identifier)) != 0) {
        std::fprintf(stderr, "%s: not a KTX 1 file\n", argv[1]);
        return 1;
    }
    const std::uint32_t format = header_word(file.value, 28);
    const std::uint32_t width = header_word(file.value, 36);
    const std::uint32_t height = header_word(file.value, 40);
    const std::uint32_t levels = header_word(file.value, 56);
    const std::uint32_t key_value_bytes = header_word(file.value, 60);
    const bool bc7 = format == k_gl_bc7 || format == k_gl_bc7_srgb;
    const bool astc = format == k_gl_astc_4x4 || format == k_gl_astc_4x4_srgb;
    const bool srgb = format == k_gl_bc7_srgb || format == k_gl_astc_4x4_srgb;
    // numberOfMipmapLevels 0 asks the loader to make the chain: one level is stored.
    const std::uint32_t stored_levels = levels == 0 ? 1 : levels;
    std::printf("%s: %ux%u %s%s, %u mip level%s\n", argv[1], width, height,
                bc7 ? "BC7" : astc ? "ASTC 4x4" : "other", srgb ? " sRGB" : "", stored_levels,
                stored_levels == 1 ? "" : "s");

    const std::size_t first_block = k_ktx1_header_bytes + key_value_bytes + k_image_size_bytes;
    if (bc7 && file.value.size() >= first_block + tarnwick::bc7::k_block_bytes) {
        std::uint8_t tile[tarnwick::bc7::k_tile_bytes];
        tarnwick::bc7::decode_block(
            reinterpret_cast<const std::uint8_t*>(file.value.data() + first_block), tile);
        std::printf("first texel: %u %u %u %u\n", tile[0], tile[1], tile[2], tile[3]);
    }
    return 0;
}
