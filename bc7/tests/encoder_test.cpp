// Encoder behaviour on constructed tiles: solid colours, transparency, every mode through the
// test hook, and the anchor rule on every partition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bc7/bc7.h"
#include "bc7/bc7_testing.h"
#include "tables.h"

namespace tarnwick::bc7 {
namespace {

using Tile = std::uint8_t[64];

int block_mode(const std::uint8_t block[16]) {
    for (int m = 0; m < 8; ++m) {
        if ((block[0] >> m) & 1) return m;
    }
    return 8;
}

std::int64_t squared_error(const std::uint8_t* a, const std::uint8_t* b) {
    std::int64_t sum = 0;
    for (int i = 0; i < 64; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

void fill_solid(Tile tile, int r, int g, int b, int a) {
    for (int i = 0; i < 16; ++i) {
        tile[4 * i + 0] = static_cast<std::uint8_t>(r);
        tile[4 * i + 1] = static_cast<std::uint8_t>(g);
        tile[4 * i + 2] = static_cast<std::uint8_t>(b);
        tile[4 * i + 3] = static_cast<std::uint8_t>(a);
    }
}

// Small deterministic generator for test tiles.
struct Lcg {
    std::uint32_t state;
    int next(int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    }
};

TEST(Bc7Encoder, SolidTilesDecodeExactly) {
    Lcg rng{7};
    for (int v = 0; v < 256; ++v) {
        for (int variant = 0; variant < 4; ++variant) {
            const int r = variant == 0 ? v : rng.next(256);
            const int g = variant == 1 ? v : rng.next(256);
            const int b = variant == 2 ? v : rng.next(256);
            const int a = variant == 3 ? v : (variant == 0 ? 255 : rng.next(256));
            Tile tile, decoded;
            fill_solid(tile, r, g, b, a);
            std::uint8_t block[16];
            encode_block(tile, block);
            ASSERT_TRUE(decode_block(block, decoded));
            ASSERT_EQ(std::memcmp(tile, decoded, 64), 0) << r << "," << g << "," << b << "," << a;
        }
    }
}

TEST(Bc7Encoder, SolidTilesGoldenBytes) {
    struct Case {
        int r, g, b, a;
        std::uint8_t block[16];
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0, 0, {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xac, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
        {255, 255, 255, 255, {0x20, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xaf, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
        {0, 0, 0, 255, {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfc, 0xff, 0xaf, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
        {128, 128, 128, 255, {0x20, 0xc0, 0x1f, 0xf0, 0x07, 0xfc, 0xfd, 0xff, 0xaf, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
        {255, 0, 0, 255, {0x20, 0xff, 0x3f, 0x00, 0x00, 0x00, 0xfc, 0xff, 0xaf, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
        {12, 34, 56, 78, {0x20, 0x06, 0x43, 0x24, 0xc2, 0xe1, 0x38, 0x39, 0xad, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
        {200, 100, 50, 0, {0x20, 0x63, 0xb2, 0x4c, 0x96, 0xc9, 0x00, 0x00, 0xac, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
        {1, 254, 127, 128, {0x20, 0x80, 0x80, 0xff, 0xff, 0x03, 0x02, 0x02, 0xae, 0xaa, 0xaa, 0xaa, 0x00, 0x00, 0x00, 0x00}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b << "," << c.a);
        Tile tile;
        fill_solid(tile, c.r, c.g, c.b, c.a);
        std::uint8_t block[16];
        encode_block(tile, block);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], c.block[i]) << "byte " << i;
    }
}

// Fully transparent tiles keep alpha exactly 0 and opaque tiles exactly 255, whatever their
// colours: every other trial is full-range noise, the rest a random spread.
TEST(Bc7Encoder, FlatAlphaIsKeptExactly) {
    for (const int alpha : {0, 255}) {
        Lcg rng{static_cast<std::uint32_t>(11 + alpha)};
        for (int trial = 0; trial < 256; ++trial) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", trial " << trial);
            Tile tile, decoded;
            const int spread = trial % 2 == 0 ? 256 : 1 + rng.next(256);
            for (int i = 0; i < 16; ++i) {
                for (int c = 0; c < 3; ++c) {
                    tile[4 * i + c] = static_cast<std::uint8_t>(rng.next(spread));
                }
                tile[4 * i + 3] = static_cast<std::uint8_t>(alpha);
            }
            std::uint8_t block[16];
            encode_block(tile, block);
            ASSERT_TRUE(decode_block(block, decoded));
            for (int i = 0; i < 16; ++i) ASSERT_EQ(decoded[4 * i + 3], alpha);
        }
    }
}

// A glow's edge: one colour, alpha in two nearby steps (a tile of a real picture). Mode 6's
// quick fit looks best by a margin, yet another mode's full fit stores every texel exactly;
// the second mode is fitted fully when its quick error is within twice the best.
TEST(Bc7Encoder, FlatColourWithTwoAlphaStepsIsExact) {
    const std::uint8_t alpha[16] = {44, 44, 42, 42, 44, 44, 42, 42, 44, 44, 42, 42, 44, 44, 44, 42};
    Tile tile, decoded;
    for (int i = 0; i < 16; ++i) {
        tile[4 * i + 0] = 27;
        tile[4 * i + 1] = 190;
        tile[4 * i + 2] = 225;
        tile[4 * i + 3] = alpha[i];
    }
    std::uint8_t block[16];
    encode_block(tile, block);
    ASSERT_TRUE(decode_block(block, decoded));
    EXPECT_EQ(std::memcmp(tile, decoded, sizeof tile), 0);
}

// BC7 holds any single colour exactly, so no block may be worse than the tile's mean colour;
// low-contrast noise (a channel off by one in a few texels) is where a fit can miss it.
TEST(Bc7Encoder, NeverWorseThanMeanColour) {
    Lcg rng{19};
    for (int trial = 0; trial < 512; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        Tile tile, decoded;
        // A flat colour with one channel one level up in a few texels (as in a dark photo
        // border), then noisier tiles.
        const int spread = trial < 256 ? 2 : 1 + rng.next(64);
        int base[4];
        for (int c = 0; c < 4; ++c) base[c] = trial < 256 ? rng.next(8) : rng.next(256 - spread);
        const int bumped = rng.next(3), bumps = 1 + rng.next(5);
        const bool opaque = trial % 3 != 0;
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 4; ++c) {
                const int noise = trial < 256 ? (c == bumped && i < bumps) : rng.next(spread);
                tile[4 * i + c] = static_cast<std::uint8_t>(base[c] + noise);
            }
            if (opaque) tile[4 * i + 3] = 255;
        }
        if (trial == 0) {
            // From retina.jpg: red 1 in a 2x2 corner, else 0; green 1, blue 3.
            for (int i = 0; i < 16; ++i) {
                tile[4 * i] = static_cast<std::uint8_t>((i % 4) < 2 && i < 8 ? 1 : 0);
                tile[4 * i + 1] = 1;
                tile[4 * i + 2] = 3;
                tile[4 * i + 3] = 255;
            }
        }
        std::int64_t mean_error = 0;
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int i = 0; i < 16; ++i) sum += tile[4 * i + c];
            const int mean = (sum + 8) / 16;
            for (int i = 0; i < 16; ++i) {
                mean_error += (tile[4 * i + c] - mean) * (tile[4 * i + c] - mean);
            }
        }
        std::uint8_t block[16];
        encode_block(tile, block);
        ASSERT_TRUE(decode_block(block, decoded));
        EXPECT_LE(squared_error(tile, decoded), mean_error);
    }
}

// A smooth tile with alpha: every mode can represent it well, so a forced mode must come
// back as that mode and close to the source.
TEST(Bc7Encoder, EveryModeRoundTrips) {
    Lcg rng{17};
    for (int mode = 0; mode < 8; ++mode) {
        for (int trial = 0; trial < 32; ++trial) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " trial " << trial);
            Tile tile, decoded;
            // Colours on one line in RGBA space, stepping along a direction across the tile.
            int base[4], dir[4];
            for (int c = 0; c < 4; ++c) {
                base[c] = 60 + rng.next(80);
                dir[c] = rng.next(9) - 4;
            }
            const int ax = rng.next(3), ay = rng.next(3);
            const bool opaque = mode < 4 || trial % 2 == 0;
            for (int i = 0; i < 16; ++i) {
                const int t = ax * (i % 4) + ay * (i / 4);
                for (int c = 0; c < 4; ++c) {
                    tile[4 * i + c] = static_cast<std::uint8_t>(base[c] + dir[c] * t);
                }
                if (opaque) tile[4 * i + 3] = 255;
            }
            std::uint8_t block[16];
            ASSERT_TRUE(encode_block_with_mode(tile, mode, block));
            EXPECT_EQ(block_mode(block), mode);
            ASSERT_TRUE(decode_block(block, decoded));
            // 16 texels x 4 channels at a few units of error each at most.
            EXPECT_LT(squared_error(tile, decoded), 16 * 4 * 36);
            if (opaque) {
                for (int i = 0; i < 16; ++i) EXPECT_EQ(decoded[4 * i + 3], 255);
            }
        }
    }
    std::uint8_t block[16] = {};
    Tile tile = {};
    EXPECT_FALSE(encode_block_with_mode(tile, 8, block));
    EXPECT_FALSE(encode_block_with_mode(tile, -1, block));
}

const std::uint8_t* partition_row(int mode, int partition) {
    return k_modes[mode].subsets == 2 ? k_partition2[partition] : k_partition3[partition];
}

// Tiles built from a partition's own pattern, with a ramp inside each subset running either way
// so that the anchor texel lands on either end of the index range: after encoding, the block
// must keep that partition and decode close to the source, which needs the anchor fix-up.
TEST(Bc7Encoder, AnchorRuleOnEveryPartition) {
    static const int k_colors[3][3] = {{230, 100, 90}, {80, 200, 100}, {90, 100, 220}};
    for (int mode : {0, 1, 2, 3, 7}) {
        const int partitions = mode == 0 ? 16 : 64;
        for (int part = 0; part < partitions; ++part) {
            for (int direction = 0; direction < 2; ++direction) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " partition " << part
                                                << " direction " << direction);
                const std::uint8_t* subsets = partition_row(mode, part);
                Tile tile, decoded;
                for (int i = 0; i < 16; ++i) {
                    const int s = subsets[i];
                    const int step = direction ? 15 - i : i;
                    for (int c = 0; c < 3; ++c) {
                        tile[4 * i + c] = static_cast<std::uint8_t>(k_colors[s][c] - 4 * step);
                    }
                    tile[4 * i + 3] = 255;
                }
                std::uint8_t block[16];
                ASSERT_TRUE(encode_block_with_mode(tile, mode, block));
                ASSERT_TRUE(decode_block(block, decoded));
                // A lost anchor bit moves a texel by half its subset's range (some 30 levels).
                for (int i = 0; i < 64; ++i) {
                    EXPECT_LT(std::abs(tile[i] - decoded[i]), 16) << "texel " << i / 4;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::bc7
