// Decoders against hand-worked blocks: both BC1 palette forms (the order of the endpoints
// decides), the BC3 colour half that ignores it, both BC4 palettes and BC5's two channels.
#include <bcn/bcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tarnwick::bcn {
namespace {

using Texel = std::array<int, 4>;

Texel texel_at(const std::uint8_t tile[k_tile_bytes], int i) {
    return {tile[4 * i], tile[4 * i + 1], tile[4 * i + 2], tile[4 * i + 3]};
}

// Red 0xf800 and blue 0x001f; indices 0, 1, 2, 3 in texels 0..3, then repeated.
constexpr std::uint8_t k_red_blue[8] = {0x00, 0xf8, 0x1f, 0x00, 0xe4, 0xe4, 0xe4, 0xe4};
constexpr std::uint8_t k_blue_red[8] = {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0xe4, 0xe4, 0xe4};

TEST(BcnDecoder, Bc1FourColoursWhenFirstEndpointIsGreater) {
    std::uint8_t tile[k_tile_bytes];
    decode_bc1_block(k_red_blue, Bc1Alpha::PunchThrough, tile);
    // Thirds rounded to nearest: (2 * 255 + 0 + 1) / 3 = 170, (255 + 1) / 3 = 85.
    const Texel expected[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255},
                               {85, 0, 170, 255}};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(texel_at(tile, i), expected[i % 4]) << "texel " << i;
}

TEST(BcnDecoder, Bc1ThreeColoursWhenFirstEndpointIsNotGreater) {
    const struct {
        Bc1Alpha alpha;
        int black_alpha;
    } cases[] = {{Bc1Alpha::PunchThrough, 0}, {Bc1Alpha::Opaque, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.black_alpha);
        std::uint8_t tile[k_tile_bytes];
        decode_bc1_block(k_blue_red, c.alpha, tile);
        // The midpoint rounds its half up: (0 + 255 + 1) / 2 = 128.
        const Texel expected[4] = {{0, 0, 255, 255}, {255, 0, 0, 255}, {128, 0, 128, 255},
                                   {0, 0, 0, c.black_alpha}};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(texel_at(tile, i), expected[i % 4]);
    }
    // Equal endpoints are the three-colour form too.
    const std::uint8_t equal[8] = {0x34, 0x12, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff};
    std::uint8_t tile[k_tile_bytes];
    decode_bc1_block(equal, Bc1Alpha::PunchThrough, tile);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(texel_at(tile, i), (Texel{0, 0, 0, 0}));
}

TEST(BcnDecoder, Bc3ColourIsAlwaysFourColoursAndAlphaIsBc4) {
    std::uint8_t block[16] = {200, 10, 0, 0, 0, 0, 0, 0};
    // Alpha indices 0..7 in texels 0..7 (3 bits each), 0 in the rest.
    block[2] = 0x88;
    block[3] = 0xc6;
    block[4] = 0xfa;
    for (int k = 0; k < 8; ++k) block[8 + k] = k_blue_red[k];
    std::uint8_t tile[k_tile_bytes];
    decode_bc3_block(block, tile);
    // Sevenths rounded to nearest: (6 * 200 + 10 + 3) / 7 = 173, and so on.
    const int alpha[8] = {200, 10, 173, 146, 119, 91, 64, 37};
    const Texel colour[4] = {{0, 0, 255}, {255, 0, 0}, {85, 0, 170}, {170, 0, 85}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tile[4 * i + 3], alpha[i]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(tile[4 * i + c], colour[i % 4][c]);
    }
}

TEST(BcnDecoder, Bc4BothPalettesAndBc5Channels) {
    // Indices 0..7 in texels 0..7, then 7..0 in texels 8..15.
    const std::uint8_t indices[6] = {0x88, 0xc6, 0xfa, 0x77, 0x39, 0x05};
    const struct {
        int r0;
        int r1;
        int values[8];
    } cases[] = {
        {200, 10, {200, 10, 173, 146, 119, 91, 64, 37}},
        // Fifths: (4 * 10 + 200 + 2) / 5 = 48; then 0 and 255.
        {10, 200, {10, 200, 48, 86, 124, 162, 0, 255}},
        {77, 77, {77, 77, 77, 77, 77, 77, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r0);
        std::uint8_t block[16] = {static_cast<std::uint8_t>(c.r0), static_cast<std::uint8_t>(c.r1)};
        for (int k = 0; k < 6; ++k) block[2 + k] = indices[k];
        std::uint8_t tile[k_tile_bytes];
        decode_bc4_block(block, tile);
        for (int i = 0; i < 16; ++i) {
            const int index = i < 8 ? i : 15 - i;
            EXPECT_EQ(texel_at(tile, i), (Texel{c.values[index], 0, 0, 255})) << "texel " << i;
        }
        // BC5: the same block for red, a constant one for green.
        const std::uint8_t green[8] = {33, 33, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 8; ++k) block[8 + k] = green[k];
        decode_bc5_block(block, tile);
        for (int i = 0; i < 16; ++i) {
            const int index = i < 8 ? i : 15 - i;
            EXPECT_EQ(texel_at(tile, i), (Texel{c.values[index], 33, 0, 255})) << "texel " << i;
        }
    }
}

}  // namespace
}  // namespace tarnwick::bcn
