#include <bcn/bcn.h>

#include "palette.h"

namespace tarnwick::bcn {
namespace {

std::uint16_t read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The colour half of BC1 and BC3: endpoints, then 2-bit indices, texel i at bits 2i.
void decode_colour(const std::uint8_t block[8], bool four, bool transparent_black,
                   std::uint8_t tile[k_tile_bytes]) {
    const std::uint16_t c0 = read16(block);
    const std::uint16_t c1 = read16(block + 2);
    const bool four_colour = four || c0 > c1;
    int rgb[4][3];
    bc1_palette(c0, c1, four_colour, rgb);
    const std::uint32_t indices = static_cast<std::uint32_t>(block[4]) |
                                  (static_cast<std::uint32_t>(block[5]) << 8) |
                                  (static_cast<std::uint32_t>(block[6]) << 16) |
                                  (static_cast<std::uint32_t>(block[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        const int index = static_cast<int>((indices >> (2 * i)) & 3);
        std::uint8_t* texel = tile + 4 * i;
        for (int c = 0; c < 3; ++c) texel[c] = static_cast<std::uint8_t>(rgb[index][c]);
        texel[3] = !four_colour && index == 3 && transparent_black ? 0 : 255;
    }
}

// One BC4 block into channel `channel` of the tile: two values, then 3-bit indices, texel i at
// bits 3i of the next six bytes (little-endian).
void decode_channel(const std::uint8_t block[8], int channel, std::uint8_t tile[k_tile_bytes]) {
    int values[8];
    bc4_palette(block[0], block[1], values);
    std::uint64_t indices = 0;
    for (int k = 0; k < 6; ++k) indices |= static_cast<std::uint64_t>(block[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) {
        tile[4 * i + channel] = static_cast<std::uint8_t>(values[(indices >> (3 * i)) & 7]);
    }
}

void clear_rgb(std::uint8_t tile[k_tile_bytes]) {
    for (int i = 0; i < 16; ++i) {
        tile[4 * i] = 0;
        tile[4 * i + 1] = 0;
        tile[4 * i + 2] = 0;
        tile[4 * i + 3] = 255;
    }
}

}  // namespace

void decode_bc1_block(const std::uint8_t block[8], Bc1Alpha alpha,
                      std::uint8_t tile[k_tile_bytes]) {
    decode_colour(block, false, alpha == Bc1Alpha::PunchThrough, tile);
}

void decode_bc3_block(const std::uint8_t block[16], std::uint8_t tile[k_tile_bytes]) {
    decode_colour(block + 8, true, false, tile);
    decode_channel(block, 3, tile);
}

void decode_bc4_block(const std::uint8_t block[8], std::uint8_t tile[k_tile_bytes]) {
    clear_rgb(tile);
    decode_channel(block, 0, tile);
}

void decode_bc5_block(const std::uint8_t block[16], std::uint8_t tile[k_tile_bytes]) {
    clear_rgb(tile);
    decode_channel(block, 0, tile);
    decode_channel(block + 8, 1, tile);
}

}  // namespace tarnwick::bcn
