// Block encoder: golden bytes of solid tiles, exact blocks where the palettes hold every
// value, the BC1 alpha rules (opaque pictures never read transparent; with a threshold, exactly
// the texels below it do; opaque black only when asked for), BC3's opaque alpha, and texels outside the picture weighing nothing.
#include <bcn/bcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarnwick::bcn {
namespace {

using Tile = std::array<std::uint8_t, k_tile_bytes>;
constexpr Effort k_efforts[] = {Effort::Fastest, Effort::Default, Effort::Highest};

Tile solid(int r, int g, int b, int a) {
    Tile t;
    for (int i = 0; i < 16; ++i) {
        t[4 * i] = static_cast<std::uint8_t>(r);
        t[4 * i + 1] = static_cast<std::uint8_t>(g);
        t[4 * i + 2] = static_cast<std::uint8_t>(b);
        t[4 * i + 3] = static_cast<std::uint8_t>(a);
    }
    return t;
}

// A small deterministic generator for tiles of noise.
struct Lcg {
    std::uint32_t state;
    int next(int bound) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(bound));
    }
};

Tile noise(Lcg& rng, int spread) {
    Tile t;
    const int base[3] = {rng.next(257 - spread), rng.next(257 - spread), rng.next(257 - spread)};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) t[4 * i + c] = static_cast<std::uint8_t>(base[c] + rng.next(spread));
        t[4 * i + 3] = static_cast<std::uint8_t>(rng.next(256));
    }
    return t;
}

std::string hex(const std::uint8_t* bytes, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

std::string encode_hex(BlockFormat format, const Tile& tile, BlockOptions options = {}) {
    std::uint8_t block[16];
    encode_block(format, tile.data(), 0xffff, options, block);
    return hex(block, block_bytes(format));
}

TEST(BcnEncoder, SolidTilesGoldenBytes) {
    // Colours whose 5:6:5 codes widen to them exactly take index 0 with equal endpoints; the
    // others sit a third of the way between two codes (or at a midpoint) as near as they can.
    const struct {
        Tile tile;
        BlockFormat format;
        const char* bytes;
        const char* fastest = nullptr;  // when the fastest effort differs
    } cases[] = {
        {solid(0, 0, 0, 255), BlockFormat::BC1, "0000000000000000"},
        {solid(255, 255, 255, 255), BlockFormat::BC1, "ffffffff00000000"},
        {solid(255, 0, 0, 255), BlockFormat::BC1, "00f800f800000000"},
        // Grey 128 is the midpoint of black and white exactly (three colours, index 2); the
        // fastest effort tries four colours only.
        {solid(128, 128, 128, 255), BlockFormat::BC1, "0000ffffaaaaaaaa", "ffff0842ffffffff"},
        {solid(37, 201, 90, 255), BlockFormat::BC1, "8304f34faaaaaaaa", "ff6f6105ffffffff"},
        {solid(37, 201, 90, 255), BlockFormat::BC3, "ffff000000000000ff6f6105ffffffff"},
        {solid(37, 201, 90, 17), BlockFormat::BC3, "1111000000000000ff6f6105ffffffff"},
        {solid(37, 201, 90, 255), BlockFormat::BC4, "2525000000000000"},
        {solid(37, 201, 90, 255), BlockFormat::BC5, "2525000000000000c9c9000000000000"},
    };
    for (const auto& c : cases) {
        for (const Effort effort : k_efforts) {
            BlockOptions options;
            options.effort = effort;
            const std::string got = encode_hex(c.format, c.tile, options);
            SCOPED_TRACE(got);
            EXPECT_EQ(got, effort == Effort::Fastest && c.fastest ? c.fastest : c.bytes);
        }
    }
}

Tile decode(BlockFormat format, const std::uint8_t* block, Bc1Alpha alpha) {
    Tile t;
    switch (format) {
        case BlockFormat::BC1: decode_bc1_block(block, alpha, t.data()); break;
        case BlockFormat::BC3: decode_bc3_block(block, t.data()); break;
        case BlockFormat::BC4: decode_bc4_block(block, t.data()); break;
        case BlockFormat::BC5: decode_bc5_block(block, t.data()); break;
    }
    return t;
}

// Random tiles of every spread, dark ones too (where three-colour black would tempt).
std::vector<Tile> random_tiles() {
    Lcg rng{7};
    std::vector<Tile> tiles;
    for (const int spread : {1, 4, 16, 64, 256}) {
        for (int k = 0; k < 40; ++k) tiles.push_back(noise(rng, spread));
    }
    for (int k = 0; k < 40; ++k) {
        Tile t = noise(rng, 24);
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c) t[4 * i + c] = static_cast<std::uint8_t>(t[4 * i + c] / 8);
        }
        tiles.push_back(t);
    }
    return tiles;
}

TEST(BcnEncoder, Bc1TransparentTexelsAreExactlyThoseBelowTheThreshold) {
    // Threshold 0: an opaque picture, whose texels must never read transparent in the RGBA
    // form, whatever their alpha and however dark they are.
    for (const int below : {0, 1, 128, 255}) {
        for (const Effort effort : k_efforts) {
            BlockOptions options;
            options.effort = effort;
            options.punch_through_below = static_cast<std::uint8_t>(below);
            for (const Tile& tile : random_tiles()) {
                std::uint8_t block[8];
                encode_block(BlockFormat::BC1, tile.data(), 0xffff, options, block);
                const Tile out = decode(BlockFormat::BC1, block, Bc1Alpha::PunchThrough);
                for (int i = 0; i < 16; ++i) {
                    ASSERT_EQ(out[4 * i + 3], tile[4 * i + 3] < below ? 0 : 255)
                        << "threshold " << below << " texel " << i << " block " << hex(block, 8);
                }
            }
        }
    }
}

// Half the texels near black, the others on a dim-to-bright ramp: a three-colour palette of
// the ramp with its black fits all of it, which no four-colour one does.
Tile dark_and_ramp() {
    Tile t = solid(0, 0, 0, 255);
    for (int i = 0; i < 16; ++i) {
        const int level = i % 2 == 0 ? (i % 4 == 0 ? 2 : 5) : 90 + 40 * (i % 3);
        t[4 * i] = static_cast<std::uint8_t>(level);
        t[4 * i + 1] = static_cast<std::uint8_t>(i % 2 == 0 ? level : level + 60);
        t[4 * i + 2] = static_cast<std::uint8_t>(i % 2 == 0 ? level / 2 : level / 3);
    }
    return t;
}

// Whether any texel of a three-colour BC1 block takes index 3.
bool uses_index_three(const std::uint8_t block[8]) {
    const int c0 = block[0] | (block[1] << 8);
    const int c1 = block[2] | (block[3] << 8);
    if (c0 > c1) return false;
    for (int i = 0; i < 16; ++i) {
        if (((block[4 + i / 4] >> (2 * (i % 4))) & 3) == 3) return true;
    }
    return false;
}

long long rgb_error(const Tile& a, const Tile& b) {
    long long e = 0;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int d = a[4 * i + c] - b[4 * i + c];
            e += d * d;
        }
    }
    return e;
}

TEST(BcnEncoder, Bc1OpaqueBlackServesDarkTexelsOnlyWhenAllowed) {
    std::vector<Tile> tiles = random_tiles();
    tiles.push_back(dark_and_ramp());
    for (const Effort effort : k_efforts) {
        BlockOptions plain;
        plain.effort = effort;
        BlockOptions black = plain;
        black.opaque_black = true;
        long long plain_error = 0;
        long long black_error = 0;
        for (const Tile& tile : tiles) {
            std::uint8_t without[8];
            std::uint8_t with[8];
            encode_block(BlockFormat::BC1, tile.data(), 0xffff, plain, without);
            encode_block(BlockFormat::BC1, tile.data(), 0xffff, black, with);
            ASSERT_FALSE(uses_index_three(without)) << hex(without, 8);
            const Tile rgb = decode(BlockFormat::BC1, with, Bc1Alpha::Opaque);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(rgb[4 * i + 3], 255) << hex(with, 8);
            plain_error += rgb_error(tile, decode(BlockFormat::BC1, without, Bc1Alpha::Opaque));
            black_error += rgb_error(tile, rgb);
        }
        EXPECT_LT(black_error, plain_error) << "effort " << static_cast<int>(effort);
        std::uint8_t block[8];
        encode_block(BlockFormat::BC1, dark_and_ramp().data(), 0xffff, black, block);
        EXPECT_TRUE(uses_index_three(block)) << hex(block, 8);
        // BC3's colour half is always read as four colours: the option changes nothing there.
        std::uint8_t bc3_plain[16];
        std::uint8_t bc3_black[16];
        encode_block(BlockFormat::BC3, dark_and_ramp().data(), 0xffff, plain, bc3_plain);
        encode_block(BlockFormat::BC3, dark_and_ramp().data(), 0xffff, black, bc3_black);
        EXPECT_EQ(hex(bc3_black, 16), hex(bc3_plain, 16));
    }
}

// With a threshold the block is read in the RGBA form, where index 3 is transparent: the
// option must not let an opaque texel take it.
TEST(BcnEncoder, Bc1OpaqueBlackIsIgnoredWithPunchThrough) {
    BlockOptions options;
    options.opaque_black = true;
    options.punch_through_below = 128;
    for (Tile tile : random_tiles()) {
        for (int i = 0; i < 16; ++i) tile[4 * i + 3] = 255;
        std::uint8_t block[8];
        encode_block(BlockFormat::BC1, tile.data(), 0xffff, options, block);
        ASSERT_FALSE(uses_index_three(block)) << hex(block, 8);
    }
}

TEST(BcnEncoder, Bc3AlphaOfOpaqueTilesIsExact) {
    for (const Effort effort : k_efforts) {
        BlockOptions options;
        options.effort = effort;
        for (Tile tile : random_tiles()) {
            for (int i = 0; i < 16; ++i) tile[4 * i + 3] = 255;
            std::uint8_t block[16];
            encode_block(BlockFormat::BC3, tile.data(), 0xffff, options, block);
            EXPECT_EQ(hex(block, 8), "ffff000000000000");
            const Tile out = decode(BlockFormat::BC3, block, Bc1Alpha::Opaque);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(out[4 * i + 3], 255);
        }
    }
}

// Tiles whose values a palette holds exactly (both forms, every index used) come back exact;
// so does any constant tile.
TEST(BcnEncoder, Bc4ExactWhereThePaletteHoldsEveryValue) {
    const int pairs[][2] = {{200, 10}, {255, 0}, {90, 60}, {10, 200}, {0, 255}, {31, 32}, {77, 77}};
    std::vector<Tile> tiles;
    for (const auto& pair : pairs) {
        Tile t{};
        const std::uint8_t block[8] = {static_cast<std::uint8_t>(pair[0]),
                                       static_cast<std::uint8_t>(pair[1]), 0x88, 0xc6, 0xfa, 0x77,
                                       0x39, 0x05};
        decode_bc4_block(block, t.data());
        tiles.push_back(t);
    }
    for (int v = 0; v < 256; ++v) tiles.push_back(solid(v, 0, 0, 255));
    for (const Effort effort : k_efforts) {
        BlockOptions options;
        options.effort = effort;
        for (const Tile& tile : tiles) {
            std::uint8_t block[8];
            encode_block(BlockFormat::BC4, tile.data(), 0xffff, options, block);
            const Tile out = decode(BlockFormat::BC4, block, Bc1Alpha::Opaque);
            for (int i = 0; i < 16; ++i) {
                ASSERT_EQ(out[4 * i], tile[4 * i]) << "texel " << i << " block " << hex(block, 8);
            }
        }
    }
}

// Texels outside the mask (past a picture's edge) weigh nothing: a tile whose real texels are
// all one colour decodes them as well as the solid tile of that colour does.
TEST(BcnEncoder, TexelsOutsideTheMaskWeighNothing) {
    Lcg rng{3};
    Tile tile = noise(rng, 256);
    const std::uint16_t real = 0x0033;  // the top-left 2x2
    for (int i = 0; i < 16; ++i) {
        if ((real >> i) & 1) {
            tile[4 * i] = 37, tile[4 * i + 1] = 201, tile[4 * i + 2] = 90, tile[4 * i + 3] = 140;
        }
    }
    const Tile reference = solid(37, 201, 90, 140);
    for (const BlockFormat format :
         {BlockFormat::BC1, BlockFormat::BC3, BlockFormat::BC4, BlockFormat::BC5}) {
        std::uint8_t masked[16];
        std::uint8_t whole[16];
        encode_block(format, tile.data(), real, {}, masked);
        encode_block(format, reference.data(), 0xffff, {}, whole);
        const Tile a = decode(format, masked, Bc1Alpha::Opaque);
        const Tile b = decode(format, whole, Bc1Alpha::Opaque);
        for (int i = 0; i < 16; ++i) {
            if (!((real >> i) & 1)) continue;
            for (int c = 0; c < 4; ++c) EXPECT_EQ(a[4 * i + c], b[0 + c]) << static_cast<int>(format);
        }
    }
}

TEST(BcnEncoder, BlockRowsRefuseBadArgumentsAndNeverDependOnTheRanges) {
    // A 9x6 picture: 3 x 2 blocks.
    std::vector<std::uint8_t> pixels(9 * 6 * 4);
    Lcg rng{11};
    for (auto& b : pixels) b = static_cast<std::uint8_t>(rng.next(256));
    const BlockOptions options;
    for (const BlockFormat format :
         {BlockFormat::BC1, BlockFormat::BC3, BlockFormat::BC4, BlockFormat::BC5}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::size_t size = static_cast<std::size_t>(block_bytes(format)) * 6;
        std::vector<std::uint8_t> whole(size, 0xaa);
        ASSERT_TRUE(encode_block_rows(format, options, pixels.data(), 9, 6, 0, 2, whole.data(), size));
        std::vector<std::uint8_t> parts(size, 0xaa);
        ASSERT_TRUE(encode_block_rows(format, options, pixels.data(), 9, 6, 1, 1, parts.data(), size));
        ASSERT_TRUE(encode_block_rows(format, options, pixels.data(), 9, 6, 0, 1, parts.data(), size));
        EXPECT_EQ(parts, whole);

        std::vector<std::uint8_t> dst(size, 0x5c);
        const struct {
            const std::uint8_t* pixels;
            std::uint32_t width, height, first, count;
            std::uint8_t* dst;
            std::size_t size;
        } refused[] = {
            {nullptr, 9, 6, 0, 2, dst.data(), size},
            {pixels.data(), 9, 6, 0, 2, nullptr, size},
            {pixels.data(), 0, 6, 0, 2, dst.data(), size},
            {pixels.data(), 9, 0, 0, 2, dst.data(), size},
            {pixels.data(), 9, 6, 1, 2, dst.data(), size},
            {pixels.data(), 9, 6, 3, 0, dst.data(), size},
            {pixels.data(), 9, 6, 0, 0xffffffffu, dst.data(), size},
            {pixels.data(), 9, 6, 0, 2, dst.data(), size - 1},
        };
        for (const auto& r : refused) {
            EXPECT_FALSE(encode_block_rows(format, options, r.pixels, r.width, r.height, r.first,
                                           r.count, r.dst, r.size));
        }
        EXPECT_EQ(dst, std::vector<std::uint8_t>(size, 0x5c));
    }
}

}  // namespace
}  // namespace tarnwick::bcn
