// show_texture <file.ktx>: prints a KTX 1 texture's size, block format, colour space and mip level
// count, and for the BC formats the first texel of its first block. A game program built on
// tarnwick::core, tarnwick::bc7 and tarnwick::bcn.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bc7/bc7.h"
#include "bcn/bcn.h"
#include "tarnwick/file_system.h"

namespace {

constexpr std::uint8_t k_ktx1_identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1',
                                                0xBB, '\r', '\n', 0x1A, '\n'};
constexpr std::size_t k_ktx1_header_bytes = 64;
constexpr std::size_t k_image_size_bytes = 4;  // the image size word before the first image

enum class Decoder : std::uint8_t { None, Bc7, Bc1Rgb, Bc1Rgba, Bc3, Bc4, Bc5 };

struct GlFormat {
    std::uint32_t code;
    const char* name;
    bool srgb;
    Decoder decoder;
};

// The glInternalFormat codes the compiler writes (ASTC apart, which follows the table's rule).
constexpr GlFormat k_formats[] = {
    {0x8E8C, "BC7", false, Decoder::Bc7},     {0x8E8D, "BC7", true, Decoder::Bc7},
    {0x83F0, "BC1", false, Decoder::Bc1Rgb},  {0x8C4C, "BC1", true, Decoder::Bc1Rgb},
    {0x83F1, "BC1", false, Decoder::Bc1Rgba}, {0x8C4D, "BC1", true, Decoder::Bc1Rgba},
    {0x83F3, "BC3", false, Decoder::Bc3},     {0x8C4F, "BC3", true, Decoder::Bc3},
    {0x8DBB, "BC4", false, Decoder::Bc4},     {0x8DBD, "BC5", false, Decoder::Bc5},
};

// ASTC's 2D block sizes in the order of their codes: 0x93B0 + n, sRGB 0x93D0 + n.
constexpr const char* k_astc_names[] = {"ASTC 4x4",   "ASTC 5x4",   "ASTC 5x5",   "ASTC 6x5",
                                        "ASTC 6x6",   "ASTC 8x5",   "ASTC 8x6",   "ASTC 8x8",
                                        "ASTC 10x5",  "ASTC 10x6",  "ASTC 10x8",  "ASTC 10x10",
                                        "ASTC 12x10", "ASTC 12x12"};
constexpr std::uint32_t k_astc_sizes = sizeof(k_astc_names) / sizeof(k_astc_names[0]);

GlFormat find_format(std::uint32_t code) {
    for (const GlFormat& format : k_formats) {
        if (format.code == code) {
            return format;
        }
    }
    if (code >= 0x93B0 && code < 0x93B0 + k_astc_sizes) {
        return {code, k_astc_names[code - 0x93B0], false, Decoder::None};
    }
    if (code >= 0x93D0 && code < 0x93D0 + k_astc_sizes) {
        return {code, k_astc_names[code - 0x93D0], true, Decoder::None};
    }
    return {code, "other", false, Decoder::None};
}

// Decodes the block at `block` (of `available` bytes) into tile; false when it cannot.
bool decode_first_block(Decoder decoder, const std::uint8_t* block, std::size_t available,
                        std::uint8_t tile[tarnwick::bc7::k_tile_bytes]) {
    namespace bcn = tarnwick::bcn;
    const std::size_t bytes =
        decoder == Decoder::Bc1Rgb || decoder == Decoder::Bc1Rgba || decoder == Decoder::Bc4 ? 8
                                                                                            : 16;
    if (decoder == Decoder::None || available < bytes) {
        return false;
    }
    switch (decoder) {
        case Decoder::Bc7:
            tarnwick::bc7::decode_block(block, tile);
            break;
        case Decoder::Bc1Rgb:
            bcn::decode_bc1_block(block, bcn::Bc1Alpha::Opaque, tile);
            break;
        case Decoder::Bc1Rgba:
            bcn::decode_bc1_block(block, bcn::Bc1Alpha::PunchThrough, tile);
            break;
        case Decoder::Bc3:
            bcn::decode_bc3_block(block, tile);
            break;
        case Decoder::Bc4:
            bcn::decode_bc4_block(block, tile);
            break;
        case Decoder::Bc5:
            bcn::decode_bc5_block(block, tile);
            break;
        case Decoder::None:
            return false;
    }
    return true;
}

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
    const GlFormat facts = find_format(format);
    // numberOfMipmapLevels 0 asks the loader to make the chain: one level is stored.
    const std::uint32_t stored_levels = levels == 0 ? 1 : levels;
    std::printf("%s: %ux%u %s%s, %u mip level%s\n", argv[1], width, height, facts.name,
                facts.srgb ? " sRGB" : "", stored_levels, stored_levels == 1 ? "" : "s");

    const std::size_t first_block = k_ktx1_header_bytes + key_value_bytes + k_image_size_bytes;
    std::uint8_t tile[tarnwick::bc7::k_tile_bytes];
    if (file.value.size() > first_block &&
        decode_first_block(facts.decoder,
                           reinterpret_cast<const std::uint8_t*>(file.value.data() + first_block),
                           file.value.size() - first_block, tile)) {
        std::printf("first texel: %u %u %u %u\n", tile[0], tile[1], tile[2], tile[3]);
    }
    return 0;
}
