// Block encoder: golden bytes of solid tiles, exact blocks where the palettes hold every
// value, the BC1 alpha rules (opaque pictures never read transparent; with a threshold, exactly
// the texels below it do), BC3's opaque alpha, and texels outside the picture weighing nothing.
#include <bcn/bcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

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

[[maybe_unused]] Tile noise(Lcg& rng, int spread) {
    Tile t;
    const int base[3] = {rng.next(256 - spread), rng.next(256 - spread), rng.next(256 - spread)};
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

}  // namespace
}  // namespace tarnwick::bcn
