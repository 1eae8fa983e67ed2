// bimg::imageGetSize: whole blocks, at least one per axis, over mips, faces, layers and depth.
#include <bimg/bimg.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

struct SizeCase {
    const char* name;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t depth;
    bool cube_map;
    bool has_mips;
    std::uint16_t layers;
    bimg::TextureFormat::Enum format;
    std::uint32_t storage;
    std::uint8_t mips;
};

TEST(ImageGetSize, Table) {
    constexpr auto bc7 = bimg::TextureFormat::BC7;
    constexpr auto astc = bimg::TextureFormat::ASTC4x4;
    const SizeCase cases[] = {
        {"1x1", 1, 1, 1, false, false, 1, bc7, 16, 1},
        {"4x4", 4, 4, 1, false, false, 1, astc, 16, 1},
        {"5x3", 5, 3, 1, false, false, 1, bc7, 32, 1},
        {"5x3 astc", 5, 3, 1, false, false, 1, astc, 32, 1},
        {"256x256", 256, 256, 1, false, false, 1, bc7, 65536, 1},
        {"1920x1080", 1920, 1080, 1, false, false, 1, astc, 2073600, 1},
        {"largest side", 65532, 65532, 1, false, false, 1, bc7, 16383u * 16383u * 16, 1},
        {"rgba8 5x3", 5, 3, 1, false, false, 1, bimg::TextureFormat::RGBA8, 60, 1},
        // 8x8, 4x4, 2x2, 1x1: the two smallest levels still take a whole block.
        {"mip chain", 8, 8, 1, false, true, 1, bc7, 64 + 16 + 16 + 16, 4},
        {"mip chain 5x3", 5, 3, 1, false, true, 1, astc, 32 + 16 + 16, 3},
        {"cube", 4, 4, 1, true, false, 1, bc7, 6 * 16, 1},
        {"layers", 5, 3, 1, false, false, 3, bc7, 3 * 32, 1},
        {"depth", 4, 4, 5, false, false, 1, astc, 5 * 16, 1},
        {"zero sides count as one texel", 0, 0, 0, false, false, 0, bc7, 16, 1},
        // 8-byte blocks, and ASTC grids of other block sizes (a 6x6 grid on 301x157 is 51x27).
        {"bc1 5x3", 5, 3, 1, false, false, 1, bimg::TextureFormat::BC1, 16, 1},
        {"bc4 mip chain 5x3", 5, 3, 1, false, true, 1, bimg::TextureFormat::BC4, 16 + 8 + 8, 3},
        {"bc5 cube", 4, 4, 1, true, false, 1, bimg::TextureFormat::BC5, 6 * 16, 1},
        {"astc6x6 301x157", 301, 157, 1, false, false, 1, bimg::TextureFormat::ASTC6x6,
         51 * 27 * 16, 1},
        {"astc12x10 mip chain 25x21", 25, 21, 1, false, true, 1, bimg::TextureFormat::ASTC12x10,
         3 * 3 * 16 + 16 + 16 + 16 + 16, 5},
        {"unknown format", 4, 4, 1, false, false, 1, static_cast<bimg::TextureFormat::Enum>(5), 0,
         1},
        {"beyond 32 bits saturates", 65535, 65535, 1, true, false, 2, bc7,
         std::numeric_limits<std::uint32_t>::max(), 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        bimg::TextureInfo info{};
        const std::uint32_t storage = bimg::imageGetSize(
            &info, c.width, c.height, c.depth, c.cube_map, c.has_mips, c.layers, c.format);
        EXPECT_EQ(storage, c.storage);
        EXPECT_EQ(info.storageSize, c.storage);
        EXPECT_EQ(info.numMips, c.mips);
        EXPECT_EQ(info.format, c.format);
        // Sides of 0 are counted, and reported, as 1.
        EXPECT_EQ(info.width, c.width > 0 ? c.width : 1);
        EXPECT_EQ(info.height, c.height > 0 ? c.height : 1);
        EXPECT_EQ(info.depth, c.depth > 0 ? c.depth : 1);
        EXPECT_EQ(info.numLayers, c.layers > 0 ? c.layers : 1);
        EXPECT_EQ(info.cubeMap, c.cube_map);
    }
    EXPECT_EQ(bimg::imageGetSize(nullptr, 5, 3, 1, false, false, 1, bc7), 32u);
}

}  // namespace
