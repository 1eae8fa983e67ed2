// Mip chains and sRGB files, built in memory by the imaging layer exactly as the compiler builds
// them, through the real binary: info lists every level with its alpha and names the colour
// space, decode --level N writes that level, validate finds them clean, compare measures level 0.

#include <bimg/bimg.h>
#include <bimg/encode.h>
#include <bx/error.h>
#include <gtest/gtest.h>
#include <tarnwick_testing/metrics.h>
#include <tarnwick_testing/payload_codecs.h>
#include <tarnwick_testing/picture.h>

#include <algorithm>
#include <cstdio>

#include "ktx_test_support.h"
#include "texture_encoder_io.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

using testkit::Generated;
using testkit::Picture;
using testkit::read_whole_file;
using testkit::TempDirectory;
using testkit::write_whole_file;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t level_side(std::uint32_t side, std::uint32_t level) {
    return side >> level == 0 ? 1 : side >> level;
}

std::uint32_t full_chain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t side = width > height ? width : height;
    std::uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Level pictures: level 0 as given, each further one a gradient of its size. With alternate,
// even levels are opaque and odd ones fully transparent, so that every level's alpha line
// differs from its neighbour's.
std::vector<Picture> level_pictures(const Picture& top, std::uint32_t levels, bool alternate) {
    std::vector<Picture> pictures{top};
    for (std::uint32_t i = 1; i < levels; ++i) {
        pictures.push_back(testkit::generate_picture(Generated::Gradient, level_side(top.width, i),
                                                     level_side(top.height, i)));
    }
    if (alternate) {
        for (std::uint32_t i = 0; i < levels; ++i) {
            for (std::size_t t = 3; t < pictures[i].texels.size(); t += 4) {
                pictures[i].texels[t] = i % 2 == 0 ? 255 : 0;
            }
        }
    }
    return pictures;
}

// A KTX 1 file of the pictures as mip levels, as bimg writes it: imageEncodeLevels, then
// imageWriteKtx. Empty on failure.
std::string encode_chain(const std::vector<Picture>& pictures, bimg::TextureFormat::Enum format,
                         bool srgb) {
    const auto levels = static_cast<std::uint32_t>(pictures.size());
    std::vector<Bytes> blocks(levels);
    std::vector<bimg::EncodeLevel> jobs(levels);
    for (std::uint32_t i = 0; i < levels; ++i) {
        const Picture& picture = pictures[i];
        blocks[i].resize(bimg::imageGetSize(nullptr, static_cast<std::uint16_t>(picture.width),
                                            static_cast<std::uint16_t>(picture.height), 1, false,
                                            false, 1, format));
        jobs[i].src = picture.texels.data();
        jobs[i].width = picture.width;
        jobs[i].height = picture.height;
        jobs[i].dst = blocks[i].data();
    }
    tools::CrtAllocator allocator;
    bx::Error error;
    if (!bimg::imageEncodeLevels(&allocator, jobs.data(), levels, bimg::TextureFormat::RGBA8,
                                 format, bimg::Quality::Fastest, srgb, bimg::EncodeOptions{},
                                 &error)) {
        return std::string();
    }
    Bytes data;
    for (const Bytes& level : blocks) {
        data.insert(data.end(), level.begin(), level.end());
    }
    Bytes file;
    tools::VectorWriter writer(file);
    bimg::imageWriteKtx(&writer, format, false, pictures[0].width, pictures[0].height, 1,
                        static_cast<std::uint8_t>(levels), 1, srgb, data.data(), &error);
    if (!error.isOk()) {
        return std::string();
    }
    return std::string(file.begin(), file.end());
}

// The blocks of level index of a file written by encode_chain.
const std::uint8_t* level_blocks(const std::string& file, std::uint32_t index) {
    std::size_t offset = 64 + get_word(file, k_key_value_bytes);
    for (std::uint32_t i = 0; i < index; ++i) {
        offset += 4 + get_word(file, offset);
    }
    return reinterpret_cast<const std::uint8_t*>(file.data()) + offset + 4;
}

struct Variant {
    const char* name;
    bimg::TextureFormat::Enum format;
    bool srgb;
    const char* label;  // glInternalFormat as the tool names it
};

const Variant k_variants[] = {
    {"bc7", bimg::TextureFormat::BC7, false, "0x8E8C COMPRESSED_RGBA_BPTC_UNORM"},
    {"bc7_srgb", bimg::TextureFormat::BC7, true, "0x8E8D COMPRESSED_SRGB_ALPHA_BPTC_UNORM"},
    {"astc", bimg::TextureFormat::ASTC4x4, false, "0x93B0 COMPRESSED_RGBA_ASTC_4x4"},
    {"astc_srgb", bimg::TextureFormat::ASTC4x4, true, "0x93D0 COMPRESSED_SRGB8_ALPHA8_ASTC_4x4"},
};

TEST(LevelsTest, InfoListsEveryLevelWithItsAlphaAndTheColourSpace) {
    TempDirectory dir;
    const Picture top = testkit::generate_picture(Generated::Gradient, 13, 7);
    for (const Variant& v : k_variants) {
        SCOPED_TRACE(v.name);
        const std::string path = dir.file(std::string(v.name) + ".ktx");
        const std::string bytes = encode_chain(level_pictures(top, 4, true), v.format, v.srgb);
        ASSERT_FALSE(bytes.empty());
        write_whole_file(path, bytes);
        const ToolRun run = run_ktx({"info", path});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("glInternalFormat       ") + v.label + "\n"),
                  std::string::npos);
        EXPECT_NE(run.out.find(std::string("Colour space: ") + (v.srgb ? "sRGB" : "linear") + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("numberOfMipmapLevels   4\n"), std::string::npos);
        EXPECT_NE(run.out.find("Level 0: 13x7, imageSize 128, 8 blocks (4x2 of 4x4)\n"
                               "Level 1: 6x3, imageSize 32, 2 blocks (2x1 of 4x4)\n"
                               "Level 2: 3x1, imageSize 16, 1 block (1x1 of 4x4)\n"
                               "Level 3: 1x1, imageSize 16, 1 block (1x1 of 4x4)\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Level 0 alpha: of 91 texels, 91 at 255, 0 at 0, 0 in between\n"
                               "Level 1 alpha: of 18 texels, 0 at 255, 18 at 0, 0 in between\n"
                               "Level 2 alpha: of 3 texels, 3 at 255, 0 at 0, 0 in between\n"
                               "Level 3 alpha: of 1 texel, 0 at 255, 1 at 0, 0 in between\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("breaks"), std::string::npos) << run.out;
    }
}

// Every level size the compiler can write, as a full chain, in every format and colour space.
TEST(LevelsTest, ValidateAcceptsEveryFullChain) {
    struct Size {
        std::uint32_t width, height;
    };
    const Size sizes[] = {{1, 1}, {1, 17}, {13, 1}, {5, 3}, {256, 32}, {301, 157}};
    TempDirectory dir;
    for (const Size& size : sizes) {
        const std::uint32_t levels = full_chain(size.width, size.height);
        const Picture top =
            testkit::generate_picture(Generated::NoisyRamps, size.width, size.height);
        for (const Variant& v : k_variants) {
            SCOPED_TRACE(std::string(v.name) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            const std::string path = dir.file("chain.ktx");
            write_whole_file(path,
                             encode_chain(level_pictures(top, levels, false), v.format, v.srgb));
            const ToolRun run = run_ktx({"validate", path});
            EXPECT_EQ(run.exit_status, 0) << run.out;
            char expected[160];
            std::snprintf(expected, sizeof expected, ", %s, %ux%ux0, %u mip level%s\n", v.label,
                          size.width, size.height, levels, levels == 1 ? "" : "s");
            EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
            EXPECT_NE(run.out.find(path + ": valid\n"), std::string::npos) << run.out;
        }
    }
}

TEST(LevelsTest, DecodeWritesTheLevelAsked) {
    TempDirectory dir;
    const Picture top = testkit::generate_picture(Generated::NoisyRamps, 37, 21);
    const std::uint32_t levels = full_chain(37, 21);  // 37x21, 18x10, 9x5, 4x2, 2x1, 1x1
    ASSERT_EQ(levels, 6u);
    for (const Variant& v : k_variants) {
        SCOPED_TRACE(v.name);
        const std::string bytes =
            encode_chain(level_pictures(top, levels, false), v.format, v.srgb);
        const std::string path = dir.file("chain.ktx");
        write_whole_file(path, bytes);
        for (std::uint32_t level = 0; level < levels; ++level) {
            SCOPED_TRACE(level);
            const std::string png = dir.file("level.png");
            const ToolRun run =
                level == 0 ? run_ktx({"decode", path, png})
                           : run_ktx({"decode", path, png, "--level", std::to_string(level)});
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const std::uint32_t w = level_side(37, level);
            const std::uint32_t h = level_side(21, level);
            char line[256];
            std::snprintf(line, sizeof line, "Decoded %s level %u (%ux%u, %s) to %s\n",
                          path.c_str(), level, w, h, v.label, png.c_str());
            EXPECT_EQ(run.out, line);
            Picture decoded;
            ASSERT_TRUE(testkit::load_picture(png, decoded));
            EXPECT_EQ(decoded.width, w);
            EXPECT_EQ(decoded.height, h);
            if (v.format == bimg::TextureFormat::ASTC4x4 && v.srgb) {
                continue;  // the reference decoder has astc-encoder's LDR profile only
            }
            const std::uint8_t* blocks = level_blocks(bytes, level);
            const Bytes expected =
                v.format == bimg::TextureFormat::BC7
                    ? testkit::decode_bc7_payload(blocks, w, h)
                    : testkit::decode_astc_payload(
                          blocks, testkit::blocks_across(w) * testkit::blocks_across(h) * 16, w, h);
            EXPECT_EQ(decoded.texels, expected);
        }
    }
}

TEST(LevelsTest, ABadLevelIsOneErrorLine) {
    TempDirectory dir;
    const Picture top = testkit::generate_picture(Generated::Gradient, 8, 8);
    const std::string path = dir.file("chain.ktx");
    write_whole_file(path,
                     encode_chain(level_pictures(top, 4, false), bimg::TextureFormat::BC7, false));
    struct Case {
        std::string level;
        std::string line;  // after "| "
        bool usage;
    };
    const Case cases[] = {
        {"4", "Cannot decode '" + path + "' level 4: the file has 4 mip levels (0 to 3)", false},
        {"31", "Cannot decode '" + path + "' level 31: the file has 4 mip levels (0 to 3)", false},
        {"32", "Invalid level: 32 (use a mip level number, 0 to 31)", false},
        {"-1", "Invalid level: -1 (use a mip level number, 0 to 31)", false},
        {"1x", "Invalid level: 1x (use a mip level number, 0 to 31)", false},
        {"", "Invalid level:  (use a mip level number, 0 to 31)", false},
        {"99999999999", "Invalid level: 99999999999 (use a mip level number, 0 to 31)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const ToolRun run = run_ktx({"decode", path, dir.file("out.png"), "--level", c.level});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("[ERROR] ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("| " + c.line + "\n"), std::string::npos) << run.err;
        EXPECT_FALSE(testkit::path_exists(dir.file("out.png")));
    }
    const ToolRun single = run_ktx({"decode", path, dir.file("out.png"), "--level"});
    EXPECT_EQ(single.exit_status, 1);
    EXPECT_EQ(testkit::without_line_numbers(single.err),
              "[ERROR] main.cpp:N | Missing value for option: --level\n");
    EXPECT_EQ(single.out.rfind("Usage: tarnwick_ktx", 0), 0u);
    EXPECT_NE(single.out.find("  decode FILE OUT.png [--level N]\n"
                              "                             Mip level N (default 0) to an RGBA "
                              "PNG\n"),
              std::string::npos)
        << single.out;
    // --level belongs to decode only.
    const ToolRun info = run_ktx({"info", path, "--level", "1"});
    EXPECT_EQ(testkit::without_line_numbers(info.err),
              "[ERROR] main.cpp:N | Unknown option: --level\n");
}

// compare measures level 0 of an sRGB chain against its source. BC7 stores the same blocks
// whatever the tag, so its figures equal the linear file's; ASTC's sRGB profile decodes to what
// it was encoded from, so it stays close too.
TEST(LevelsTest, CompareWorksOnSrgbChains) {
    TempDirectory dir;
    Picture horse;
    ASSERT_TRUE(testkit::load_picture(sample("horse.png"), horse));
    const std::uint32_t levels = full_chain(horse.width, horse.height);
    std::string reports[4];
    for (int i = 0; i < 4; ++i) {
        const Variant& v = k_variants[i];
        SCOPED_TRACE(v.name);
        const std::string path = dir.file(std::string(v.name) + ".ktx");
        write_whole_file(path,
                         encode_chain(level_pictures(horse, levels, false), v.format, v.srgb));
        const ToolRun run = run_ktx({"compare", sample("horse.png"), path});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("(400x328, ") + v.label + ")\n"), std::string::npos)
            << run.out;
        double rgba = 0;
        const std::size_t at = run.out.find("RGBA ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(run.out.c_str() + at, "RGBA %lf dB", &rgba), 1) << run.out;
        EXPECT_GT(rgba, 45.0) << run.out;
        reports[i] = run.out.substr(run.out.find('\n') + 1);  // all but the first line
    }
    EXPECT_EQ(reports[0], reports[1]);  // BC7: the same blocks, linear or sRGB
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit
