// info, decode, compare and the command line, on the real binary.

#include <gtest/gtest.h>
#include <tarnwick_testing/metrics.h>
#include <tarnwick_testing/payload_codecs.h>
#include <tarnwick_testing/picture.h>

#include <cmath>
#include <cstdio>

#include "ktx_test_support.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

using testkit::path_exists;
using testkit::read_whole_file;
using testkit::TempDirectory;
using testkit::write_whole_file;
using Bytes = std::vector<std::uint8_t>;
using tarnwick::testkit::Picture;

Picture load_picture(const std::string& path) {
    Picture picture;
    tarnwick::testkit::load_picture(path, picture);
    return picture;
}

// The payload of a compiler output, decoded the way the imaging benchmark decodes it.
Bytes reference_decode(const std::string& ktx, bool bc7) {
    const auto* payload = reinterpret_cast<const std::uint8_t*>(ktx.data()) + 68;
    const std::uint32_t width = get_word(ktx, k_width);
    const std::uint32_t height = get_word(ktx, k_height);
    return bc7 ? tarnwick::testkit::decode_bc7_payload(payload, width, height)
               : tarnwick::testkit::decode_astc_payload(payload, ktx.size() - 68, width, height);
}

// The benchmarks' figure: RGBA PSNR over all four channels, edge padding excluded, written as
// the tool writes it.
std::string bench_psnr_rgba(const Bytes& a, const Bytes& b) {
    const double db = tarnwick::testkit::psnr_rgba(a, b);
    if (std::isinf(db)) {
        return "RGBA exact";
    }
    char text[32];
    std::snprintf(text, sizeof text, "RGBA %.2f dB", db);
    return text;
}

TEST(InfoTest, PinnedOnASmallFile) {
    TempDirectory dir;
    const std::string path = dir.file("small.ktx");
    write_whole_file(path, ktx_file(0x8E8C, 0x1908, 5, 3,
                                    key_value("KTXorientation", std::string("S=r,T=d") + '\0') +
                                        key_value("tool", std::string("by hand\x01", 8)),
                                    bc7_blocks_5x3()));
    const ToolRun run = run_ktx({"info", path});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "File: " + path + " (148 bytes)\n" +
                           "identifier             AB 4B 54 58 20 31 31 BB 0D 0A 1A 0A (KTX 1)\n"
                           "endianness             0x04030201 (little-endian)\n"
                           "glType                 0 (compressed)\n"
                           "glTypeSize             1\n"
                           "glFormat               0 (compressed)\n"
                           "glInternalFormat       0x8E8C COMPRESSED_RGBA_BPTC_UNORM\n"
                           "glBaseInternalFormat   0x1908 RGBA\n"
                           "pixelWidth             5\n"
                           "pixelHeight            3\n"
                           "pixelDepth             0\n"
                           "numberOfArrayElements  0\n"
                           "numberOfFaces          1\n"
                           "numberOfMipmapLevels   1\n"
                           "bytesOfKeyValueData    48\n"
                           "Key/value pairs: 2\n"
                           "  KTXorientation = S=r,T=d\n"
                           "  tool = by hand\\x01\n"
                           "Colour space: linear\n"
                           "Level 0: 5x3, imageSize 32, 2 blocks (2x1 of 4x4)\n"
                           "Payload: 32 bytes in 148-byte file\n"
                           "BC7 block modes: 0: 0, 1: 0, 2: 0, 3: 0, 4: 0, 5: 1, 6: 1, 7: 0, "
                           "reserved: 0\n"
                           "Level 0 alpha: of 15 texels, 12 at 255, 0 at 0, 3 in between\n");
}

TEST(InfoTest, CompilerOutputsShowTheirFormatAndBlocks) {
    TempDirectory dir;
    for (const char* format : {"bc7", "astc"}) {
        SCOPED_TRACE(format);
        const std::string path = dir.file(std::string(format) + ".ktx");
        ASSERT_TRUE(compile(fixture("rgba_6x5.png"), path, format));
        const ToolRun run = run_ktx({"info", path});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_NE(run.out.find(format[0] == 'b'
                                   ? "glInternalFormat       0x8E8C COMPRESSED_RGBA_BPTC_UNORM\n"
                                   : "glInternalFormat       0x93B0 COMPRESSED_RGBA_ASTC_4x4\n"),
                  std::string::npos);
        EXPECT_NE(run.out.find("Level 0: 6x5, imageSize 64, 4 blocks (2x2 of 4x4)\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(format[0] == 'b' ? "BC7 block modes:" : "ASTC constant-colour"),
                  std::string::npos);
        EXPECT_NE(run.out.find("Level 0 alpha: of 30 texels, "), std::string::npos) << run.out;
    }
}

// A flat picture is all constant-colour blocks in ASTC.
TEST(InfoTest, CountsAstcVoidExtentBlocks) {
    TempDirectory dir;
    const std::string flat = dir.file("flat.ktx");
    ASSERT_TRUE(compile(fixture("grey_5x3.png"), dir.file("grey.ktx"), "astc"));
    // A flat 8x8 picture: decode of a solid BC7 file gives one.
    write_whole_file(dir.file("solid_bc7.ktx"), ktx_file(0x8E8C, 0x1908, 8, 8, "",
                                                         std::string(4 * 16, '\0')
                                                             .replace(0, 1, "\x40")
                                                             .replace(16, 1, "\x40")
                                                             .replace(32, 1, "\x40")
                                                             .replace(48, 1, "\x40")));
    ASSERT_EQ(run_ktx({"decode", dir.file("solid_bc7.ktx"), dir.file("solid.png")}).exit_status, 0);
    ASSERT_TRUE(compile(dir.file("solid.png"), flat, "astc"));
    const ToolRun run = run_ktx({"info", flat});
    EXPECT_NE(run.out.find("ASTC constant-colour (void-extent) blocks: 4 of 4\n"),
              std::string::npos)
        << run.out;
}

TEST(DecodeTest, EqualsOurBc7DecoderAndAstcEncodersDecompressorByteForByte) {
    TempDirectory dir;
    for (const char* picture : {"rgba_6x5.png", "grey_5x3.png", "palette_9x6.gif"}) {
        for (const char* format : {"bc7", "astc"}) {
            SCOPED_TRACE(std::string(picture) + " " + format);
            const std::string ktx = dir.file("t.ktx");
            const std::string png = dir.file("t.png");
            ASSERT_TRUE(compile(fixture(picture), ktx, format));
            const ToolRun run = run_ktx({"decode", ktx, png});
            ASSERT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const Picture decoded = load_picture(png);
            const Bytes expected = reference_decode(read_whole_file(ktx), format[0] == 'b');
            EXPECT_EQ(decoded.width, get_word(read_whole_file(ktx), k_width));
            EXPECT_EQ(decoded.texels, expected);
        }
    }
}

// The samples, as the benchmark measures them (README figures: horse.png BC7 60.56 dB).
TEST(CompareTest, AgreesWithTheBenchmarksPsnrOnTheSamples) {
    TempDirectory dir;
    for (const char* name : {"horse.png", "microaneurysms.png", "cell.png"}) {
        for (const char* format : {"bc7", "astc"}) {
            SCOPED_TRACE(std::string(name) + " " + format);
            const std::string ktx = dir.file("s.ktx");
            ASSERT_TRUE(compile(sample(name), ktx, format));
            const ToolRun run = run_ktx({"compare", sample(name), ktx});
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const std::string expected =
                bench_psnr_rgba(load_picture(sample(name)).texels,
                                reference_decode(read_whole_file(ktx), format[0] == 'b'));
            EXPECT_NE(run.out.find(", " + expected + "\n"), std::string::npos)
                << run.out << "expected " << expected;
            if (std::string(name) == "horse.png" && format[0] == 'b') {
                EXPECT_EQ(expected, "RGBA 60.56 dB");
            }
        }
    }
}

TEST(CompareTest, IdenticalInputsAreExactWithAnAllZeroDifference) {
    TempDirectory dir;
    const std::string ktx = dir.file("t.ktx");
    ASSERT_TRUE(compile(fixture("rgba_6x5.png"), ktx, "bc7"));
    ASSERT_EQ(run_ktx({"decode", ktx, dir.file("decoded.png")}).exit_status, 0);
    const ToolRun run =
        run_ktx({"compare", dir.file("decoded.png"), ktx, "--diff", dir.file("d.png")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("PSNR: R exact, G exact, B exact, A exact, RGB exact, RGBA exact\n"
                           "Largest error: 0\n"
                           "SSIM: RGB 1.00000, A 1.00000\n"
                           "Alpha: of "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Difference picture: " + dir.file("d.png") +
                           " (largest channel error per texel x 1; 0 shows as 0)\n"),
              std::string::npos)
        << run.out;
    const Picture diff = load_picture(dir.file("d.png"));
    ASSERT_EQ(diff.texels.size(), std::size_t{6 * 5 * 4});
    for (std::size_t i = 0; i < diff.texels.size(); ++i) {
        EXPECT_EQ(diff.texels[i], i % 4 == 3 ? 255 : 0) << i;
    }
}

TEST(CompareTest, DifferencePictureScalesTheLargestErrorTo255) {
    TempDirectory dir;
    const std::string ktx = dir.file("t.ktx");
    ASSERT_TRUE(compile(sample("microaneurysms.png"), ktx, "astc"));
    const ToolRun run =
        run_ktx({"compare", sample("microaneurysms.png"), ktx, "--diff", dir.file("d.png")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    int largest = 0, scale = 0, shown = 0;
    const std::size_t at = run.out.find("(largest channel error per texel x ");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(
        std::sscanf(run.out.c_str() + at, "(largest channel error per texel x %d; %d shows as %d)",
                    &scale, &largest, &shown),
        3);
    EXPECT_EQ(scale, 255 / largest);
    const Picture diff = load_picture(dir.file("d.png"));
    int brightest = 0;
    for (std::size_t i = 0; i < diff.texels.size(); i += 4) {
        brightest = diff.texels[i] > brightest ? diff.texels[i] : brightest;
    }
    EXPECT_EQ(brightest, shown);
    EXPECT_GT(shown, 127);
}

TEST(CompareTest, AlphaThatLeaves255Or0IsCounted) {
    TempDirectory dir;
    // 8x4 of two BC7 blocks decoded, then the first (opaque) block replaced by a reserved one,
    // which decodes to transparent black: the picture's opaque texels there lose their alpha.
    std::string blocks = bc7_blocks_5x3();
    write_whole_file(dir.file("a.ktx"), ktx_file(0x8E8C, 0x1908, 8, 4, "", blocks));
    ASSERT_EQ(run_ktx({"decode", dir.file("a.ktx"), dir.file("a.png")}).exit_status, 0);
    blocks.replace(0, 16, std::string(16, '\0'));
    write_whole_file(dir.file("b.ktx"), ktx_file(0x8E8C, 0x1908, 8, 4, "", blocks));
    const ToolRun run = run_ktx({"compare", dir.file("a.png"), dir.file("b.ktx")});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const Picture a = load_picture(dir.file("a.png"));
    int opaque_left = 0, opaque = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool full = a.texels[(y * 8 + x) * 4 + 3] == 255;
            opaque += full;
            opaque_left += full && x < 4;
        }
    }
    ASSERT_GT(opaque_left, 0);
    EXPECT_NE(
        run.out.find("Alpha: of " + std::to_string(opaque) + " texels at 255 in the picture, " +
                     std::to_string(opaque_left) + " are not 255 in the texture\n"),
        std::string::npos)
        << run.out;
}

// Counts of one texel or one block read in the singular, in info's level and alpha lines and in
// compare's alpha lines; other counts keep the plural.
TEST(CountsTest, OneTexelOrBlockIsSingular) {
    TempDirectory dir;
    const std::string opaque_block = bc7_blocks_5x3().substr(0, 16);
    const std::string reserved_block(16, '\0');  // decodes to transparent black
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::string picture_blocks;  // decoded to the picture compare reads
        std::string texture_blocks;
        std::vector<std::string> info_lines;
        std::vector<std::string> compare_lines;
    };
    const Case cases[] = {
        {"one texel",
         1,
         1,
         opaque_block,
         reserved_block,
         {"Level 0: 1x1, imageSize 16, 1 block (1x1 of 4x4)\n",
          "Level 0 alpha: of 1 texel, 0 at 255, 1 at 0, 0 in between\n"},
         {"Alpha: of 1 texel at 255 in the picture, 1 is not 255 in the texture\n",
          "Alpha: of 0 texels at 0 in the picture, 0 are not 0 in the texture\n"}},
        {"two texels",
         2,
         1,
         reserved_block,
         opaque_block,
         {"Level 0: 2x1, imageSize 16, 1 block (1x1 of 4x4)\n",
          "Level 0 alpha: of 2 texels, 2 at 255, 0 at 0, 0 in between\n"},
         {"Alpha: of 0 texels at 255 in the picture, 0 are not 255 in the texture\n",
          "Alpha: of 2 texels at 0 in the picture, 2 are not 0 in the texture\n"}},
        {"two blocks",
         5,
         3,
         bc7_blocks_5x3(),
         bc7_blocks_5x3(),
         {"Level 0: 5x3, imageSize 32, 2 blocks (2x1 of 4x4)\n",
          "Level 0 alpha: of 15 texels, 12 at 255, 0 at 0, 3 in between\n"},
         {"Alpha: of 12 texels at 255 in the picture, 0 are not 255 in the texture\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture_ktx = dir.file(std::string(c.name) + "_picture.ktx");
        const std::string picture = dir.file(std::string(c.name) + ".png");
        const std::string texture = dir.file(std::string(c.name) + ".ktx");
        write_whole_file(picture_ktx, ktx_file(0x8E8C, 0x1908, c.width, c.height, "",
                                               c.picture_blocks));
        write_whole_file(texture,
                         ktx_file(0x8E8C, 0x1908, c.width, c.height, "", c.texture_blocks));
        ASSERT_EQ(run_ktx({"decode", picture_ktx, picture}).exit_status, 0);
        const ToolRun info = run_ktx({"info", texture});
        EXPECT_EQ(info.exit_status, 0);
        for (const std::string& line : c.info_lines) {
            EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
        }
        const ToolRun compare = run_ktx({"compare", picture, texture});
        EXPECT_EQ(compare.exit_status, 0) << compare.err;
        for (const std::string& line : c.compare_lines) {
            EXPECT_NE(compare.out.find(line), std::string::npos) << line << compare.out;
        }
    }
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;  // expected standard error after the line number is replaced, or empty
    bool usage;       // the usage text on standard output
};

TEST(CommandLineTest, UsageHelpVersionAndErrors) {
    const CommandCase cases[] = {
        {"nothing", {}, 1, "", true},
        {"help", {"--help"}, 0, "", true},
        {"short_help", {"-h"}, 0, "", true},
        {"unknown_command",
         {"show", "x.ktx"},
         1,
         "[ERROR] main.cpp:N | Unknown command: show\n",
         true},
        {"missing_file",
         {"info"},
         1,
         "[ERROR] main.cpp:N | Missing argument for command: info\n",
         true},
        {"missing_png",
         {"decode", "x.ktx"},
         1,
         "[ERROR] main.cpp:N | Missing argument for command: decode\n",
         true},
        {"extra_word",
         {"validate", "x.ktx", "y"},
         1,
         "[ERROR] main.cpp:N | Unknown option: y\n",
         true},
        {"diff_elsewhere",
         {"decode", "x.ktx", "y.png", "--diff", "d.png"},
         1,
         "[ERROR] main.cpp:N | Unknown option: --diff\n",
         true},
        {"diff_without_value",
         {"compare", "p.png", "x.ktx", "--diff"},
         1,
         "[ERROR] main.cpp:N | Missing value for option: --diff\n",
         true},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = run_ktx(c.args);
        EXPECT_EQ(run.exit_status, c.status);
        EXPECT_EQ(testkit::without_line_numbers(run.err), c.err);
        EXPECT_EQ(run.out.rfind("Usage: tarnwick_ktx <command> <arguments>\n", 0) == 0, c.usage)
            << run.out;
    }
    const ToolRun version = run_ktx({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string("tarnwick_ktx ") + TW_VERSION + "\n");  // project(VERSION)
}

// Every failure is one error line and status 1.
TEST(CommandLineTest, FailuresAreOneLine) {
    TempDirectory dir;
    write_whole_file(dir.file("etc2.ktx"),
                     ktx_file(0x9274, 0x1907, 5, 3, "", std::string(16, '\x11')));
    write_whole_file(dir.file("text.ktx"),
                     "not a texture at all, but long enough for a header of 64 bytes");
    ASSERT_TRUE(compile(fixture("rgba_6x5.png"), dir.file("t.ktx"), "bc7"));
    struct Failure {
        std::vector<std::string> args;
        std::string line;  // the part after "| "
    };
    const Failure failures[] = {
        {{"info", dir.file("none.ktx")}, "Cannot read file: " + dir.file("none.ktx")},
        {{"validate", dir.path()}, "Cannot read file: " + dir.path()},
        {{"info", dir.file("text.ktx")},
         "Cannot read '" + dir.file("text.ktx") +
             "' as KTX 1: not a KTX 1 file: the identifier bytes differ from AB 4B 54 58 20 31 31 "
             "BB 0D 0A 1A 0A"},
        {{"decode", dir.file("etc2.ktx"), dir.file("o.png")},
         "Cannot decode '" + dir.file("etc2.ktx") +
             "' (0x9274 COMPRESSED_RGB8_ETC2): not a format this tool decodes (BC1, BC3, "
             "BC4, BC5, BC7 and 2D ASTC only)"},
        {{"compare", fixture("rgba_6x5.png"), dir.file("etc2.ktx")},
         "Cannot decode '" + dir.file("etc2.ktx") +
             "' (0x9274 COMPRESSED_RGB8_ETC2): not a format this tool decodes (BC1, BC3, "
             "BC4, BC5, BC7 and 2D ASTC only)"},
        {{"decode", dir.file("t.ktx"), dir.file("no/such/dir.png")},
         "Cannot open output file: " + dir.file("no/such/dir.png")},
        {{"compare", fixture("grey_5x3.png"), dir.file("t.ktx")},
         "Sizes differ: '" + fixture("grey_5x3.png") + "' is 5x3, '" + dir.file("t.ktx") +
             "' is 6x5"},
        {{"compare", fixture("truncated.png"), dir.file("t.ktx")},
         "Failed to decode image '" + fixture("truncated.png") + "': "},
        {{"compare", dir.file("t.ktx"), dir.file("t.ktx")},
         "Failed to decode image '" + dir.file("t.ktx") + "': unknown image type"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.args[0] + " " + f.args[1]);
        const ToolRun run = run_ktx(f.args);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("| " + f.line), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("[ERROR] ", 0), 0u) << run.err;
    }
    EXPECT_FALSE(path_exists(dir.file("o.png")));
    // info still shows a file of another format.
    const ToolRun info = run_ktx({"info", dir.file("etc2.ktx")});
    EXPECT_EQ(info.exit_status, 0);
    EXPECT_NE(info.out.find("glInternalFormat       0x9274 COMPRESSED_RGB8_ETC2\n"),
              std::string::npos);
    EXPECT_NE(info.out.find("Level 0: 5x3, imageSize 16, 2 blocks (2x1 of 4x4)\n"),
              std::string::npos);
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit
