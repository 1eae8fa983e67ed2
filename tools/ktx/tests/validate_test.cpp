// validate: one corrupted file per KTX 1 rule, each giving its line and status 1; the compiler's
// own outputs and well-formed files of other kinds passing; hostile headers costing nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ktx_test_support.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

using testkit::TempDirectory;
using testkit::write_whole_file;

std::string base_file(const std::string& key_values = "") {
    return ktx_file(0x8E8C, 0x1908, 5, 3, key_values, bc7_blocks_5x3());
}

struct BrokenFile {
    const char* name;
    std::function<std::string()> make;
    const char* line;  // the problem line, after "<path>: "
};

std::string with_word(std::size_t offset, std::uint32_t value, std::string bytes = base_file()) {
    put_word(bytes, offset, value);
    return bytes;
}

// A key/value block whose first entry's length word is replaced.
std::string with_key_value_length(std::uint32_t length) {
    std::string bytes = base_file(key_value("KTXorientation", std::string("S=r,T=d") + '\0'));
    put_word(bytes, 64, length);
    return bytes;
}

const BrokenFile k_broken_files[] = {
    {"identifier",
     [] {
         std::string b = base_file();
         b[6] = '2';
         return b;
     },
     "not a KTX 1 file: the identifier bytes differ from AB 4B 54 58 20 31 31 BB 0D 0A 1A 0A"},
    // The KTX 2.0 identifier makes the file read as KTX 2.0: its endianness word is then the
    // vkFormat.
    {"identifier_ktx2",
     [] {
         std::string b = base_file();
         b[5] = '2';
         b[6] = '0';
         return b;
     },
     "vkFormat 67305985 is not a block format this tool knows"},
    {"endianness", [] { return with_word(k_endianness, 0x01020403); },
     "endianness word 0x01020403 is neither 0x04030201 (little-endian) nor 0x01020304 "
     "(big-endian)"},
    {"gl_type", [] { return with_word(k_gl_type, 0x1401); },
     "glType is 0x1401; compressed data (COMPRESSED_RGBA_BPTC_UNORM) needs 0"},
    {"gl_type_size", [] { return with_word(k_gl_type_size, 4); },
     "glTypeSize is 4; compressed data needs 1"},
    {"gl_format", [] { return with_word(k_gl_format, 0x1908); },
     "glFormat is 0x1908; compressed data needs 0"},
    {"internal_format", [] { return with_word(k_internal_format, 0x1234); },
     "glInternalFormat 0x1234 is not a known format"},
    {"base_format", [] { return with_word(k_base_format, 0x1907); },
     "glBaseInternalFormat is 0x1907 RGB; COMPRESSED_RGBA_BPTC_UNORM needs 0x1908 RGBA"},
    {"zero_width", [] { return with_word(k_width, 0); },
     "pixelWidth is 0; a texture is at least 1 texel wide"},
    {"one_dimensional", [] { return with_word(k_height, 0); },
     "pixelHeight is 0 (a 1D texture), which compressed formats cannot hold"},
    {"depth_without_height", [] { return with_word(k_depth, 2, with_word(k_height, 0)); },
     "pixelDepth is 2 but pixelHeight is 0; a 3D texture needs a height"},
    {"array_of_3d", [] { return with_word(k_array_elements, 2, with_word(k_depth, 1)); },
     "numberOfArrayElements is 2 with pixelDepth 1; there are no 3D array textures"},
    {"faces", [] { return with_word(k_faces, 2); },
     "numberOfFaces is 2; it must be 1, or 6 for a cube map"},
    {"cube_not_square", [] { return with_word(k_faces, 6); },
     "numberOfFaces is 6 but the faces are 5x3x0; cube map faces are square 2D images"},
    {"mip_levels", [] { return with_word(k_levels, 4); },
     "numberOfMipmapLevels is 4; a 5x3x0 texture has at most 3"},
    {"key_value_total_not_4",
     [] {
         std::string b = base_file(key_value("a", "bc"));  // 4 + 4 bytes
         put_word(b, k_key_value_bytes, 6);
         return b;
     },
     "bytesOfKeyValueData is 6, not a multiple of 4"},
    {"key_value_total_past_end", [] { return with_word(k_key_value_bytes, 4096); },
     "bytesOfKeyValueData is 4096, past the end of the file (100 bytes)"},
    {"key_value_length", [] { return with_key_value_length(64); },
     "key/value pair 0: keyAndValueByteSize 64 runs past the block (24 bytes left)"},
    {"key_value_no_nul",
     [] {
         std::string b = base_file(key_value("abc", ""));  // "abc\0" fills the entry
         b[64 + 4 + 3] = 'd';
         return b;
     },
     "key/value pair 0: the key has no NUL terminator"},
    {"key_value_padding",
     [] {
         // A 10-byte block holding "abc\0d" (5 bytes): its padding would need 3 more.
         std::string b = base_file(key_value("abc", "d"));
         b.erase(64 + 10, 2);
         put_word(b, k_key_value_bytes, 10);
         return b;
     },
     "key/value pair 0: its padding to 4 bytes runs past the block"},
    {"key_value_left_over",
     [] {
         std::string b = base_file(key_value("a", "bc"));
         b.insert(64 + 8, std::string(2, '\0'));  // 2 stray bytes after the entry
         put_word(b, k_key_value_bytes, 10);
         return b;
     },
     "key/value block: 2 bytes left after 1 pair, too few for a length"},
    {"image_size",
     [] {
         std::string b = base_file();
         put_word(b, 64, 16);
         return b;
     },
     "level 0: imageSize is 16, but 2x1 blocks of 16 bytes make 32"},
    {"truncated_level",
     [] {
         std::string b = base_file();
         b.pop_back();
         return b;
     },
     "level 0: 32 bytes of image data at offset 68, but the file ends 31 bytes later"},
    {"truncated_header", [] { return base_file().substr(0, 40); },
     "file is 40 bytes, shorter than the 64-byte header"},
    {"missing_level", [] { return with_word(k_levels, 2); },
     "level 1: the file ends before its imageSize (offset 100, file 100 bytes)"},
    {"trailing_bytes", [] { return base_file() + std::string(8, '\0'); },
     "8 bytes past the last mip level (offset 100)"},
    {"reserved_block",
     [] {
         std::string b = base_file();
         b[68 + 16] = 0;
         return b;
     },
     "level 0: 1 BC7 block of the reserved mode (first byte 0); GPUs decode them as transparent "
     "black"},
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const BrokenFile& broken, std::ostream* out) { *out << broken.name; }

class BrokenFileTest : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenFileTest, ValidateGivesTheRulesLineAndStatusOne) {
    TempDirectory dir;
    const std::string path = dir.file("broken.ktx");
    write_whole_file(path, GetParam().make());
    const ToolRun run = run_ktx({"validate", path});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.out.find(path + ": " + GetParam().line + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(path + ": not valid ("), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(EveryRule, BrokenFileTest, ::testing::ValuesIn(k_broken_files),
                         [](const ::testing::TestParamInfo<BrokenFile>& param_info) {
                             return std::string(param_info.param.name);
                         });

void expect_valid(const std::string& path, const std::string& description) {
    const ToolRun run = run_ktx({"validate", path});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_NE(run.out.find(path + ": KTX 1, " + description), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(path + ": valid\n"), std::string::npos) << run.out;
}

TEST(ValidateTest, CompilerOutputsPassInBothFormatsAndOddSizes) {
    TempDirectory dir;
    for (const char* picture : {"grey_5x3.png", "rgba_6x5.png", "rgb_7x4.bmp", "palette_9x6.gif"}) {
        for (const char* format : {"bc7", "astc"}) {
            SCOPED_TRACE(std::string(picture) + " " + format);
            const std::string path = dir.file(std::string(picture) + "." + format + ".ktx");
            ASSERT_TRUE(compile(fixture(picture), path, format));
            expect_valid(path, std::string("little-endian (endianness bytes 01 02 03 04), ") +
                                   (format[0] == 'b' ? "0x8E8C COMPRESSED_RGBA_BPTC_UNORM"
                                                     : "0x93B0 COMPRESSED_RGBA_ASTC_4x4"));
        }
    }
}

// Big-endian files are legal; a valid file with every word swapped stays valid.
TEST(ValidateTest, BigEndianFilesAreValidAndSaySo) {
    std::string bytes = base_file(key_value("KTXorientation", std::string("S=r,T=d") + '\0'));
    const std::size_t image_size_offset = 64 + get_word(bytes, k_key_value_bytes);
    for (std::size_t offset :
         {std::size_t{12}, std::size_t{16}, std::size_t{20}, std::size_t{24}, std::size_t{28},
          std::size_t{32}, std::size_t{36}, std::size_t{40}, std::size_t{44}, std::size_t{48},
          std::size_t{52}, std::size_t{56}, std::size_t{60}, std::size_t{64}, image_size_offset}) {
        std::reverse(bytes.begin() + static_cast<long>(offset),
                     bytes.begin() + static_cast<long>(offset) + 4);
    }
    TempDirectory dir;
    const std::string path = dir.file("big.ktx");
    write_whole_file(path, bytes);
    expect_valid(path, "big-endian (endianness bytes 04 03 02 01), 0x8E8C");
    const ToolRun info = run_ktx({"info", path});
    EXPECT_NE(info.out.find("endianness             0x04030201 (big-endian)\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("  KTXorientation = S=r,T=d\n"), std::string::npos) << info.out;
}

// Files of formats the tool does not decode are still checked: uncompressed RGBA8 with its row
// padding, and ETC2 blocks of 8 bytes.
TEST(ValidateTest, OtherFormatsAreCheckedToo) {
    TempDirectory dir;
    std::string rgba8 = ktx_file(0x8058, 0x1908, 3, 2, "", std::string(3 * 4 * 2, '\x7F'));
    put_word(rgba8, k_gl_type, 0x1401);
    put_word(rgba8, k_gl_format, 0x1908);
    write_whole_file(dir.file("rgba8.ktx"), rgba8);
    expect_valid(dir.file("rgba8.ktx"),
                 "little-endian (endianness bytes 01 02 03 04), 0x8058 RGBA8");

    write_whole_file(dir.file("etc2.ktx"),
                     ktx_file(0x9274, 0x1907, 5, 3, "", std::string(16, '\x11')));
    expect_valid(dir.file("etc2.ktx"),
                 "little-endian (endianness bytes 01 02 03 04), 0x9274 COMPRESSED_RGB8_ETC2");

    std::string rgb8 = ktx_file(0x8051, 0x1907, 3, 2, "", std::string(9 * 2, '\0'));
    put_word(rgb8, k_gl_type, 0x1401);
    put_word(rgb8, k_gl_format, 0x1907);
    write_whole_file(dir.file("rgb8.ktx"), rgb8);
    const ToolRun run = run_ktx({"validate", dir.file("rgb8.ktx")});
    EXPECT_EQ(run.exit_status, 1);
    // Rows of 9 bytes are padded to 12.
    EXPECT_NE(run.out.find("level 0: imageSize is 18, but 3x2x1 texels of 3 bytes make 24"),
              std::string::npos)
        << run.out;
}

// OpenGL ES EXT_sRGB's unsized formats as the base of an sRGB compressed format, as in
// Khronos's etc2-sRGB test images (the same header words here, our own payload): a note, not a
// problem. Anywhere else they are still the wrong base format.
TEST(ValidateTest, SrgbBaseFormatsOfSrgbFormatsAreNoted) {
    struct Case {
        const char* name;
        std::uint32_t internal_format;
        std::uint32_t base_format;
        std::uint32_t block_bytes;
        const char* line;  // after "<path>: "
        int status;
    };
    const Case cases[] = {
        {"srgb8_etc2", 0x9275, 0x8C40, 8,
         "note: glBaseInternalFormat is 0x8C40 SRGB (OpenGL ES EXT_sRGB's unsized sRGB format), "
         "taken as 0x1907 RGB for COMPRESSED_SRGB8_ETC2",
         0},
        {"srgb8_punchthrough_etc2", 0x9277, 0x8C42, 8,
         "note: glBaseInternalFormat is 0x8C42 SRGB_ALPHA (OpenGL ES EXT_sRGB's unsized sRGB "
         "format), taken as 0x1908 RGBA for COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2",
         0},
        {"srgb8_alpha8_etc2", 0x9279, 0x8C42, 16,
         "note: glBaseInternalFormat is 0x8C42 SRGB_ALPHA (OpenGL ES EXT_sRGB's unsized sRGB "
         "format), taken as 0x1908 RGBA for COMPRESSED_SRGB8_ALPHA8_ETC2_EAC",
         0},
        {"srgb_bptc", 0x8E8D, 0x8C42, 16,
         "note: glBaseInternalFormat is 0x8C42 SRGB_ALPHA (OpenGL ES EXT_sRGB's unsized sRGB "
         "format), taken as 0x1908 RGBA for COMPRESSED_SRGB_ALPHA_BPTC_UNORM",
         0},
        {"srgb_alpha_on_rgb", 0x9275, 0x8C42, 8,
         "glBaseInternalFormat is 0x8C42 SRGB_ALPHA; COMPRESSED_SRGB8_ETC2 needs 0x1907 RGB", 1},
        {"srgb_on_rgba", 0x9279, 0x8C40, 16,
         "glBaseInternalFormat is 0x8C40 SRGB; COMPRESSED_SRGB8_ALPHA8_ETC2_EAC needs 0x1908 RGBA",
         1},
        {"srgb_alpha_on_linear", 0x8E8C, 0x8C42, 16,
         "glBaseInternalFormat is 0x8C42 SRGB_ALPHA; COMPRESSED_RGBA_BPTC_UNORM needs 0x1908 RGBA",
         1},
    };
    TempDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".ktx");
        std::string bytes = ktx_file(c.internal_format, c.base_format, 8, 4, "",
                                     std::string(2 * c.block_bytes, '\x21'));
        write_whole_file(path, bytes);
        const ToolRun run = run_ktx({"validate", path});
        EXPECT_EQ(run.exit_status, c.status) << run.out;
        EXPECT_NE(run.out.find(path + ": " + c.line + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.status == 0 ? ": valid\n" : ": not valid (1 problem)\n"),
                  std::string::npos)
            << run.out;
    }
}

// Layouts beyond one 2D image, built by hand: a mip chain, a cube map (imageSize per face), an
// array, a cube map array (imageSize for the whole level), a 3D texture and a file asking for its
// mipmaps to be generated. validate must not misread any of them.
TEST(ValidateTest, LegalLayoutsAreValid) {
    struct Layout {
        const char* name;
        std::uint32_t width, height, depth, arrays, faces, levels;
        std::vector<std::uint32_t> image_sizes;  // per level; data of 16-byte BC7 blocks follows
        std::uint32_t data_per_image_size;       // 6 for a cube map, 1 otherwise
    };
    const Layout layouts[] = {
        {"mip_chain", 8, 8, 0, 0, 1, 4, {64, 16, 16, 16}, 1},
        {"cube_map", 4, 4, 0, 0, 6, 1, {16}, 6},
        {"array", 4, 4, 0, 3, 1, 1, {48}, 1},
        {"cube_map_array", 4, 4, 0, 2, 6, 1, {192}, 1},
        {"3d", 8, 4, 3, 0, 1, 2, {96, 16}, 1},
        {"generate_mipmaps", 5, 3, 0, 0, 1, 0, {32}, 1},
    };
    TempDirectory dir;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::string bytes = ktx_file(0x8E8C, 0x1908, layout.width, layout.height, "", "");
        bytes.resize(64);
        put_word(bytes, k_depth, layout.depth);
        put_word(bytes, k_array_elements, layout.arrays);
        put_word(bytes, k_faces, layout.faces);
        put_word(bytes, k_levels, layout.levels);
        for (const std::uint32_t image_size : layout.image_sizes) {
            std::string size(4, '\0');
            put_word(size, 0, image_size);
            bytes += size;
            for (std::uint32_t i = 0; i < image_size * layout.data_per_image_size / 16; ++i) {
                bytes += bc7_blocks_5x3().substr(0, 16);
            }
        }
        const std::string path = dir.file(std::string(layout.name) + ".ktx");
        write_whole_file(path, bytes);
        expect_valid(path, "little-endian (endianness bytes 01 02 03 04), 0x8E8C");
    }
    const ToolRun info = run_ktx({"info", dir.file("mip_chain.ktx")});
    EXPECT_NE(info.out.find("Level 3: 1x1, imageSize 16, 1 block (1x1 of 4x4)\n"
                            "Payload: 112 bytes in 192-byte file\n"),
              std::string::npos)
        << info.out;
}

// A header claiming the largest sizes and counts costs nothing: every size is checked against
// the file's length first.
TEST(ValidateTest, HostileHeadersAreCheapAndRefused) {
    TempDirectory dir;
    std::string bytes = base_file();
    put_word(bytes, k_width, 0xFFFFFFFF);
    put_word(bytes, k_height, 0xFFFFFFFF);
    put_word(bytes, k_depth, 0xFFFFFFFF);
    put_word(bytes, k_array_elements, 0xFFFFFFFF);
    put_word(bytes, k_levels, 0xFFFFFFFF);
    put_word(bytes, 64, 0xFFFFFFF0);
    const std::string path = dir.file("hostile.ktx");
    write_whole_file(path, bytes);
    for (const char* command : {"validate", "info"}) {
        const ToolRun run = run_ktx({command, path});
        ASSERT_TRUE(run.exited) << command;
        EXPECT_LT(run.max_rss_kib, 64 * 1024) << command;
    }
    const ToolRun validate = run_ktx({"validate", path});
    EXPECT_EQ(validate.exit_status, 1);
    EXPECT_NE(
        validate.out.find("bytes of image data at offset 68, but the file ends 32 bytes later"),
        std::string::npos)
        << validate.out;
    const ToolRun decode = run_ktx({"decode", path, dir.file("out.png")});
    EXPECT_EQ(decode.exit_status, 1);
    EXPECT_NE(decode.err.find("mip level 0 is missing or cut short"), std::string::npos)
        << decode.err;
    EXPECT_FALSE(testkit::path_exists(dir.file("out.png")));
}

// Findings of the fuzz target, kept as files: every command ends by itself with status 0 or 1,
// and decode refuses with one error line and writes nothing.
TEST(ValidateTest, RegressionFilesEndCleanly) {
    TempDirectory dir;
    std::error_code error;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TW_KTX_REGRESSION_DIR, error)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        ++files;
        for (const char* command : {"info", "validate"}) {
            const ToolRun run = run_ktx({command, path});
            ASSERT_TRUE(run.exited) << command << " signal " << run.signal_number;
            EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 1) << command;
        }
        const ToolRun decode = run_ktx({"decode", path, dir.file("out.png")});
        ASSERT_TRUE(decode.exited) << "signal " << decode.signal_number;
        if (decode.exit_status != 0) {
            EXPECT_EQ(decode.exit_status, 1);
            EXPECT_EQ(std::count(decode.err.begin(), decode.err.end(), '\n'), 1) << decode.err;
            EXPECT_FALSE(testkit::path_exists(dir.file("out.png")));
        }
        std::filesystem::remove(dir.file("out.png"), error);
    }
    EXPECT_FALSE(error) << error.message();
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit
