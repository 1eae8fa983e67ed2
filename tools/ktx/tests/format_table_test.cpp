// The format table: every entry a file can name, each written into a minimal KTX 1 file that the
// reader must find clean, and a hand-checked sample of each family against the OpenGL registry.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "ktx_formats.h"
#include "ktx_reader.h"
#include "ktx_test_support.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

using testkit::TempDirectory;
using testkit::write_whole_file;

// Bytes of one level of a width x height image of format, as KTX 1 stores them: whole blocks
// (at least min_blocks per axis) for compressed data, rows padded to 4 bytes otherwise.
std::uint32_t level_bytes(const FormatInfo& format, std::uint32_t width, std::uint32_t height) {
    if (format.compressed) {
        std::uint32_t across = (width + format.block_width - 1) / format.block_width;
        std::uint32_t down = (height + format.block_height - 1) / format.block_height;
        across = across < format.min_blocks ? format.min_blocks : across;
        down = down < format.min_blocks ? format.min_blocks : down;
        return across * down * format.block_bytes;
    }
    const std::uint32_t row = (width * format.block_bytes + 3) / 4 * 4;
    return row * height;
}

// A little-endian 2D file of format with levels levels of width x height, described with the
// given glType, glTypeSize and glFormat.
std::string minimal_file(const FormatInfo& format, std::uint32_t width, std::uint32_t height,
                         std::uint32_t levels) {
    std::string bytes = ktx_file(format.internal_format, format.base_format, width, height, "", "");
    bytes.resize(64);
    put_word(bytes, k_gl_type, format.gl_type);
    put_word(bytes, k_gl_type_size, format.gl_type_size);
    put_word(bytes, k_gl_format, format.gl_format);
    put_word(bytes, k_levels, levels);
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t w = width >> level == 0 ? 1 : width >> level;
        const std::uint32_t h = height >> level == 0 ? 1 : height >> level;
        const std::uint32_t size = level_bytes(format, w, h);
        std::string word(4, '\0');
        put_word(word, 0, size);
        // 0x55 is no reserved BC7 mode: the first byte has its lowest bit set (mode 0).
        bytes += word + std::string(size, '\x55');
        bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    }
    return bytes;
}

TEST(FormatTableTest, EveryEntryIsDistinctNamedAndReadsClean) {
    std::size_t count = 0;
    const FormatInfo* formats = all_formats(count);
    ASSERT_NE(formats, nullptr);
    std::set<std::uint32_t> codes;
    std::set<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        const FormatInfo& format = formats[i];
        SCOPED_TRACE(format.name);
        EXPECT_TRUE(codes.insert(format.internal_format).second) << "code repeated";
        EXPECT_TRUE(names.insert(format.name).second) << "name repeated";
        EXPECT_EQ(find_format(format.internal_format), &format);
        EXPECT_NE(base_format_name(format.base_format), nullptr);
        EXPECT_EQ(format.srgb, std::strstr(format.name, "SRGB") != nullptr);
        if (format.compressed) {
            EXPECT_EQ(format.gl_type, 0u);
            EXPECT_EQ(format.gl_type_size, 1u);
            EXPECT_EQ(format.gl_format, 0u);
            EXPECT_TRUE(format.block_bytes == 8 || format.block_bytes == 16);
        } else {
            EXPECT_NE(type_name(format.gl_type), nullptr);
            EXPECT_NE(base_format_name(format.gl_format), nullptr);
            EXPECT_TRUE(format.block_width == 1 && format.block_height == 1);
            // A texel is whole units of the type's size.
            EXPECT_EQ(format.block_bytes % format.gl_type_size, 0u);
        }
        // One level of odd size, and a full chain of 13x5 (4 levels, down to 1x1).
        for (const std::uint32_t levels : {1u, 4u}) {
            const std::string bytes = minimal_file(format, 13, 5, levels);
            const KtxFile file =
                read_ktx(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            EXPECT_TRUE(file.valid()) << levels << " levels: "
                                      << (file.problems.empty() ? "" : file.problems[0].text);
            EXPECT_EQ(file.levels.size(), levels);
        }
    }
}

// Families whose codes run without a gap in the registry: every code of each run is known.
TEST(FormatTableTest, EveryCodeOfEachContiguousFamilyIsKnown) {
    struct Run {
        const char* family;
        std::uint32_t first, last;
    };
    const Run runs[] = {
        {"S3TC", 0x83F0, 0x83F3},        {"S3TC sRGB", 0x8C4C, 0x8C4F},
        {"RGTC", 0x8DBB, 0x8DBE},        {"BPTC", 0x8E8C, 0x8E8F},
        {"ETC2/EAC", 0x9270, 0x9279},    {"ASTC", 0x93B0, 0x93BD},
        {"ASTC sRGB", 0x93D0, 0x93DD},   {"PVRTC", 0x8C00, 0x8C03},
        {"PVRTC sRGB", 0x8A54, 0x8A57},  {"R/RG integer", 0x8231, 0x823C},
        {"R/RG 8, 16, 16F, 32F", 0x8229, 0x8230}, {"snorm", 0x8F94, 0x8F9B},
        {"depth", 0x81A5, 0x81A7},       {"stencil", 0x8D46, 0x8D49},
        {"legacy RGB/RGBA", 0x804F, 0x805B},
    };
    for (const Run& run : runs) {
        for (std::uint32_t code = run.first; code <= run.last; ++code) {
            EXPECT_NE(find_format(code), nullptr) << run.family << " 0x" << std::hex << code;
        }
    }
}

// Facts checked by hand against the registry, independent of how the table is written: the
// code, the name, the base format, and for uncompressed data the type, its size and the pixel
// format; for compressed data the block and its bytes.
struct Expected {
    std::uint32_t code;
    const char* name;
    std::uint32_t base;
    std::uint32_t type, type_size, format, texel_bytes;  // uncompressed
    std::uint32_t block_width, block_height, block_bytes;  // compressed
};

TEST(FormatTableTest, SampleOfEveryFamilyMatchesTheRegistry) {
    const Expected cases[] = {
        // The six float formats first files were refused for.
        {0x822D, "R16F", 0x1903, 0x140B, 2, 0x1903, 2, 0, 0, 0},
        {0x822E, "R32F", 0x1903, 0x1406, 4, 0x1903, 4, 0, 0, 0},
        {0x822F, "RG16F", 0x8227, 0x140B, 2, 0x8227, 4, 0, 0, 0},
        {0x8230, "RG32F", 0x8227, 0x1406, 4, 0x8227, 8, 0, 0, 0},
        {0x881B, "RGB16F", 0x1907, 0x140B, 2, 0x1907, 6, 0, 0, 0},
        {0x8815, "RGB32F", 0x1907, 0x1406, 4, 0x1907, 12, 0, 0, 0},
        {0x8C3A, "R11F_G11F_B10F", 0x1907, 0x8C3B, 4, 0x1907, 4, 0, 0, 0},
        {0x8C3D, "RGB9_E5", 0x1907, 0x8C3E, 4, 0x1907, 4, 0, 0, 0},
        {0x8D62, "RGB565", 0x1907, 0x8363, 2, 0x1907, 2, 0, 0, 0},
        {0x8056, "RGBA4", 0x1908, 0x8033, 2, 0x1908, 2, 0, 0, 0},
        {0x8057, "RGB5_A1", 0x1908, 0x8034, 2, 0x1908, 2, 0, 0, 0},
        {0x8059, "RGB10_A2", 0x1908, 0x8368, 4, 0x1908, 4, 0, 0, 0},
        {0x906F, "RGB10_A2UI", 0x1908, 0x8368, 4, 0x8D99, 4, 0, 0, 0},
        {0x8F97, "RGBA8_SNORM", 0x1908, 0x1400, 1, 0x1908, 4, 0, 0, 0},
        {0x805B, "RGBA16", 0x1908, 0x1403, 2, 0x1908, 8, 0, 0, 0},
        {0x8C43, "SRGB8_ALPHA8", 0x1908, 0x1401, 1, 0x1908, 4, 0, 0, 0},
        {0x8232, "R8UI", 0x1903, 0x1401, 1, 0x8D94, 1, 0, 0, 0},
        {0x823B, "RG32I", 0x8227, 0x1404, 4, 0x8228, 8, 0, 0, 0},
        {0x8D77, "RGB16UI", 0x1907, 0x1403, 2, 0x8D98, 6, 0, 0, 0},
        {0x8D8E, "RGBA8I", 0x1908, 0x1400, 1, 0x8D99, 4, 0, 0, 0},
        {0x81A5, "DEPTH_COMPONENT16", 0x1902, 0x1403, 2, 0x1902, 2, 0, 0, 0},
        {0x8CAC, "DEPTH_COMPONENT32F", 0x1902, 0x1406, 4, 0x1902, 4, 0, 0, 0},
        {0x88F0, "DEPTH24_STENCIL8", 0x84F9, 0x84FA, 4, 0x84F9, 4, 0, 0, 0},
        {0x8CAD, "DEPTH32F_STENCIL8", 0x84F9, 0x8DAD, 4, 0x84F9, 8, 0, 0, 0},
        {0x8D48, "STENCIL_INDEX8", 0x1901, 0x1401, 1, 0x1901, 1, 0, 0, 0},
        {0x83F0, "COMPRESSED_RGB_S3TC_DXT1_EXT", 0x1907, 0, 0, 0, 0, 4, 4, 8},
        {0x8C4F, "COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT", 0x1908, 0, 0, 0, 0, 4, 4, 16},
        {0x8DBD, "COMPRESSED_RG_RGTC2", 0x8227, 0, 0, 0, 0, 4, 4, 16},
        {0x8E8F, "COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT", 0x1907, 0, 0, 0, 0, 4, 4, 16},
        {0x8D64, "ETC1_RGB8_OES", 0x1907, 0, 0, 0, 0, 4, 4, 8},
        {0x9273, "COMPRESSED_SIGNED_RG11_EAC", 0x8227, 0, 0, 0, 0, 4, 4, 16},
        {0x9279, "COMPRESSED_SRGB8_ALPHA8_ETC2_EAC", 0x1908, 0, 0, 0, 0, 4, 4, 16},
        {0x93B7, "COMPRESSED_RGBA_ASTC_8x8", 0x1908, 0, 0, 0, 0, 8, 8, 16},
        {0x93DD, "COMPRESSED_SRGB8_ALPHA8_ASTC_12x12", 0x1908, 0, 0, 0, 0, 12, 12, 16},
        {0x8C01, "COMPRESSED_RGB_PVRTC_2BPPV1_IMG", 0x1907, 0, 0, 0, 0, 8, 4, 8},
        {0x9138, "COMPRESSED_RGBA_PVRTC_4BPPV2_IMG", 0x1908, 0, 0, 0, 0, 4, 4, 8},
        {0x8A57, "COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT", 0x1908, 0, 0, 0, 0, 4, 4, 8},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        const FormatInfo* format = find_format(e.code);
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->name, e.name);
        EXPECT_EQ(format->base_format, e.base);
        EXPECT_EQ(format->compressed, e.block_bytes != 0);
        if (format->compressed) {
            EXPECT_EQ(format->block_width, e.block_width);
            EXPECT_EQ(format->block_height, e.block_height);
            EXPECT_EQ(format->block_bytes, e.block_bytes);
        } else {
            EXPECT_EQ(format->gl_type, e.type);
            EXPECT_EQ(format->gl_type_size, e.type_size);
            EXPECT_EQ(format->gl_format, e.format);
            EXPECT_EQ(format->block_bytes, e.texel_bytes);
        }
    }
}

// PVRTC 1 images take at least 2 x 2 blocks: a 4x4 texture of 4 bits per texel is 32 bytes
// (8x8 texels' worth), not 8; version 2 has no such floor.
TEST(FormatTableTest, PvrtcVersionOneHasItsMinimumSize) {
    struct Case {
        std::uint32_t code, width, height, image_size;
    };
    const Case cases[] = {
        {0x8C02, 4, 4, 32}, {0x8C03, 4, 4, 32}, {0x8C03, 16, 8, 32}, {0x8C02, 12, 8, 48},
        {0x9138, 4, 4, 8},  {0x9137, 4, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.width));
        const std::string bytes = ktx_file(c.code, find_format(c.code)->base_format, c.width,
                                           c.height, "", std::string(c.image_size, '\0'));
        const KtxFile file =
            read_ktx(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(file.valid()) << (file.problems.empty() ? "" : file.problems[0].text);
    }
}

// The six float files, through the real binary: each is valid, named, status 0.
TEST(FormatTableTest, FloatTexturesValidateOnTheBinary) {
    struct Case {
        std::uint32_t code, base, type, type_size, texel_bytes;
        const char* label;
    };
    const Case cases[] = {
        {0x822D, 0x1903, 0x140B, 2, 2, "0x822D R16F"},
        {0x822E, 0x1903, 0x1406, 4, 4, "0x822E R32F"},
        {0x822F, 0x8227, 0x140B, 2, 4, "0x822F RG16F"},
        {0x8230, 0x8227, 0x1406, 4, 8, "0x8230 RG32F"},
        {0x881B, 0x1907, 0x140B, 2, 6, "0x881B RGB16F"},
        {0x8815, 0x1907, 0x1406, 4, 12, "0x8815 RGB32F"},
    };
    TempDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // 3x2 texels, rows padded to 4 bytes.
        const std::uint32_t row = (3 * c.texel_bytes + 3) / 4 * 4;
        std::string bytes =
            ktx_file(c.code, c.base, 3, 2, "", std::string(row * 2, '\0'));
        put_word(bytes, k_gl_type, c.type);
        put_word(bytes, k_gl_type_size, c.type_size);
        put_word(bytes, k_gl_format, c.base);
        const std::string path = dir.file("float.ktx");
        write_whole_file(path, bytes);
        const ToolRun run = run_ktx({"validate", path});
        EXPECT_EQ(run.exit_status, 0) << run.out;
        EXPECT_EQ(run.out, path + ": KTX 1, little-endian (endianness bytes 01 02 03 04), " +
                               c.label + ", 3x2x0, 1 mip level\n" + path + ": valid\n");
        const ToolRun info = run_ktx({"info", path});
        EXPECT_EQ(info.exit_status, 0);
        EXPECT_NE(info.out.find("Colour space: linear\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Alpha: not decoded (not a format this tool decodes)\n"),
                  std::string::npos)
            << info.out;
    }
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit
