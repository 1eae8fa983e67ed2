// The BC7 grid walk: each block is our encoder's block for the tile at its place in the grid,
// edge tiles repeat the nearest texel, and nothing outside the picture is read (the pictures
// sit in buffers of exactly their size, so AddressSanitizer catches a read past the end).
#include <bc7/bc7.h>
#include <bimg/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick_testing/picture.h"

namespace {

// The tile of block (bx, by), built the slow way: every texel clamped to the picture. Returns
// the mask of the texels inside the picture.
std::uint16_t reference_tile(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                             std::uint32_t height, std::uint32_t bx, std::uint32_t by,
                             std::uint8_t tile[64]) {
    std::uint16_t real = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        std::uint32_t x = 4 * bx + i % 4;
        std::uint32_t y = 4 * by + i / 4;
        if (x < width && y < height) real = static_cast<std::uint16_t>(real | (1u << i));
        x = x >= width ? width - 1 : x;
        y = y >= height ? height - 1 : y;
        std::memcpy(tile + 4 * i, &pixels[(std::size_t{y} * width + x) * 4], 4);
    }
    return real;
}

TEST(Bc7Encode, BlocksFollowTheGridWithMaskedEdges) {
    const std::uint32_t sizes[][2] = {{1, 1}, {4, 4}, {5, 3}, {3, 5}, {9, 6}, {17, 2}, {2, 13}};
    for (const auto& size : sizes) {
        const std::uint32_t width = size[0];
        const std::uint32_t height = size[1];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<std::uint8_t> pixels =
            tarnwick::testkit::generate_picture(tarnwick::testkit::Generated::NoisyRamps, width,
                                                height, 9)
                .texels;
        const std::uint32_t across = (width + 3) / 4;
        const std::uint32_t down = (height + 3) / 4;
        std::vector<std::uint8_t> payload(16 * across * down, 0xCD);

        for (const bimg::Quality::Enum quality :
             {bimg::Quality::Default, bimg::Quality::Highest, bimg::Quality::Fastest}) {
            bx::Error err;
            ASSERT_TRUE(bimg::imageEncode(nullptr, payload.data(), pixels.data(),
                                          bimg::TextureFormat::RGBA8, width, height, 1,
                                          bimg::TextureFormat::BC7, quality, &err));
            EXPECT_TRUE(err.isOk());
            for (std::uint32_t by = 0; by < down; ++by) {
                for (std::uint32_t bx = 0; bx < across; ++bx) {
                    std::uint8_t tile[64];
                    std::uint8_t expected[16];
                    const std::uint16_t real = reference_tile(pixels, width, height, bx, by, tile);
                    tarnwick::bc7::encode_block_masked(tile, real, expected);
                    ASSERT_EQ(std::memcmp(&payload[16 * (by * across + bx)], expected, 16), 0)
                        << "block " << bx << "," << by << " quality " << quality;
                }
            }
        }
    }
}

}  // namespace
