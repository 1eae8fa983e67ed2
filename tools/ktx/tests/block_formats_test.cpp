// Every block format the inspector decodes, as one table: BC1 (RGB and RGBA), BC3, BC4, BC5 and
// 2D ASTC of every block size, linear and sRGB, in files written here (not by the compiler), on
// the real binary: validate, info's per-level figures, decode of each level, and compare over the
// channels the format stores. Then golden blocks that pin what BC1's index 3 and the RED and RG
// formats' missing channels decode to.

#include <gtest/gtest.h>
#include <tarnwick_testing/metrics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "block_files.h"
#include "ktx_formats.h"
#include "ktx_reader.h"
#include "ktx_test_support.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

using testkit::read_whole_file;
using testkit::TempDirectory;
using testkit::write_whole_file;

Picture load_png(const std::string& path) {
    Picture picture;
    testkit::load_picture(path, picture);
    return picture;
}

std::string gl_label(std::uint32_t code) {
    char text[96];
    std::snprintf(text, sizeof text, "0x%04X %s", code, find_format(code)->name);
    return text;
}

std::string decibels(double value) {
    if (std::isinf(value)) {
        return "exact";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", value);
    return text;
}

// What info says of one level's blocks.
std::string blocks_line(const BlockFormat& format, std::uint32_t index, const Picture& level) {
    const unsigned long long across = (level.width + format.block_width - 1) / format.block_width;
    const unsigned long long down = (level.height + format.block_height - 1) / format.block_height;
    char text[160];
    std::snprintf(
        text, sizeof text, "Level %u: %ux%u, imageSize %llu, %llu block%s (%llux%llu of %ux%u)\n",
        index, level.width, level.height, across * down * format.block_bytes, across * down,
        across * down == 1 ? "" : "s", across, down, format.block_width, format.block_height);
    return text;
}

// What info says of one level's decoded alpha.
std::string alpha_line(std::uint32_t index, const Bytes& decoded) {
    unsigned long long full = 0, zero = 0;
    for (std::size_t i = 3; i < decoded.size(); i += 4) {
        full += decoded[i] == 255 ? 1 : 0;
        zero += decoded[i] == 0 ? 1 : 0;
    }
    const unsigned long long texels = decoded.size() / 4;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Level %u alpha: of %llu %s, %llu at 255, %llu at 0, %llu in between\n",
                  index, texels, texels == 1 ? "texel" : "texels", full, zero,
                  texels - full - zero);
    return text;
}

// info's block statistics, counted here from the bytes: S3TC colour order, RGTC palettes.
std::string statistics_line(const BlockFormat& format, const std::vector<Bytes>& payloads) {
    std::uint64_t first[2] = {}, second[2] = {};
    for (const Bytes& payload : payloads) {
        for (std::size_t at = 0; at < payload.size(); at += format.block_bytes) {
            const std::uint8_t* b = &payload[at];
            if (format.code == 0x83F0 || format.code == 0x83F1 || format.code == 0x8C4C ||
                format.code == 0x8C4D) {
                ++((b[0] | b[1] << 8) > (b[2] | b[3] << 8) ? first[0] : second[0]);
            } else {
                ++(b[0] > b[1] ? first[0] : second[0]);
                if (format.code == 0x8DBD) {
                    ++(b[8] > b[9] ? first[1] : second[1]);
                }
            }
        }
    }
    char text[160];
    const auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    switch (format.code) {
        case 0x83F0:
        case 0x83F1:
        case 0x8C4C:
        case 0x8C4D:
            std::snprintf(text, sizeof text,
                          "BC1 colour blocks: four-colour: %llu, three-colour: %llu\n", n(first[0]),
                          n(second[0]));
            break;
        case 0x83F3:
        case 0x8C4F:
            std::snprintf(text, sizeof text, "BC3 alpha blocks: 8-value: %llu, 6-value: %llu\n",
                          n(first[0]), n(second[0]));
            break;
        case 0x8DBB:
            std::snprintf(text, sizeof text, "BC4 blocks: 8-value: %llu, 6-value: %llu\n",
                          n(first[0]), n(second[0]));
            break;
        case 0x8DBD:
            std::snprintf(text, sizeof text,
                          "BC5 red blocks: 8-value: %llu, 6-value: %llu\n"
                          "BC5 green blocks: 8-value: %llu, 6-value: %llu\n",
                          n(first[0]), n(second[0]), n(first[1]), n(second[1]));
            break;
        default:
            return "ASTC constant-colour (void-extent) blocks: ";
    }
    return text;
}

// compare's PSNR line over the stored channels, worked out here from the two pictures.
std::string psnr_line(const BlockFormat& format, const Bytes& source, const Bytes& decoded) {
    const testkit::ErrorSums sums =
        testkit::measure_error(source.data(), decoded.data(), source.size() / 4);
    const char* const names[4] = {"R", "G", "B", "A"};
    std::string line = "PSNR:";
    for (int c = 0; c < format.channels; ++c) {
        line +=
            std::string(c == 0 ? " " : ", ") + names[c] + " " + decibels(testkit::psnr(sums, c, 1));
    }
    if (format.channels == 4) {
        line += ", RGB " + decibels(testkit::psnr(sums, 0, 3)) + ", RGBA " +
                decibels(testkit::psnr(sums, 0, 4));
    } else if (format.channels > 1) {
        line += std::string(format.channels == 2 ? ", RG " : ", RGB ") +
                decibels(testkit::psnr(sums, 0, format.channels));
    }
    return line + "\n";
}

const char* judged_line(int channels) {
    switch (channels) {
        case 1:
            return "Channels judged: R (the format stores no G, B or A)\n";
        case 2:
            return "Channels judged: R and G (the format stores no B or A)\n";
        case 3:
            return "Channels judged: R, G and B (the format stores no A)\n";
        default:
            return "";
    }
}

// Every format: a 13x9 picture with a full chain (13x9, 6x4, 3x2, 1x1), so that every block size
// has edge blocks and levels smaller than one block.
TEST(BlockFormatsTest, EveryFormatValidatesInfosDecodesAndCompares) {
    TempDirectory dir;
    const Picture source = testkit::generate_picture(testkit::Generated::AlphaThirds, 13, 9, 7);
    const std::vector<Picture> chain = mip_chain(source);
    ASSERT_EQ(chain.size(), 4u);
    const std::string source_png = dir.file("source.png");
    write_whole_file(source_png, rgba_png(source));
    for (const BlockFormat& format : block_formats()) {
        SCOPED_TRACE(format.label);
        std::vector<Bytes> payloads;
        std::vector<Bytes> decoded;
        for (const Picture& level : chain) {
            payloads.push_back(encode_payload(format, level));
            ASSERT_FALSE(payloads.back().empty());
            decoded.push_back(decode_payload(format, payloads.back(), level.width, level.height));
            ASSERT_FALSE(decoded.back().empty());
        }
        const std::string path = dir.file("t.ktx");
        write_whole_file(path, ktx_levels(format, 13, 9, payloads));

        const ToolRun validate = run_ktx({"validate", path});
        EXPECT_EQ(validate.exit_status, 0);
        EXPECT_EQ(validate.out, path + ": KTX 1, little-endian (endianness bytes 01 02 03 04), " +
                                    gl_label(format.code) + ", 13x9x0, 4 mip levels\n" + path +
                                    ": valid\n");

        const ToolRun info = run_ktx({"info", path});
        EXPECT_EQ(info.exit_status, 0);
        EXPECT_EQ(info.err, "");
        for (std::uint32_t index = 0; index < chain.size(); ++index) {
            EXPECT_NE(info.out.find(blocks_line(format, index, chain[index])), std::string::npos)
                << info.out;
            EXPECT_NE(info.out.find(alpha_line(index, decoded[index])), std::string::npos)
                << info.out;
        }
        EXPECT_NE(info.out.find(statistics_line(format, payloads)), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(format.label.find("sRGB") != std::string::npos
                                    ? "Colour space: sRGB\n"
                                    : "Colour space: linear\n"),
                  std::string::npos);

        for (std::uint32_t index = 0; index < chain.size(); ++index) {
            SCOPED_TRACE("level " + std::to_string(index));
            const std::string png = dir.file("t.png");
            const ToolRun decode = run_ktx({"decode", path, png, "--level", std::to_string(index)});
            ASSERT_EQ(decode.exit_status, 0) << decode.err;
            const Picture out = load_png(png);
            EXPECT_EQ(out.width, chain[index].width);
            EXPECT_EQ(out.texels, decoded[index]);
        }

        const ToolRun compare = run_ktx({"compare", source_png, path});
        ASSERT_EQ(compare.exit_status, 0) << compare.err;
        const std::string header =
            "Compare " + source_png + " with " + path + " (13x9, " + gl_label(format.code) + ")\n";
        EXPECT_EQ(compare.out.rfind(header + judged_line(format.channels) +
                                        psnr_line(format, source.texels, decoded[0]),
                                    0),
                  0u)
            << compare.out;
        // Alpha is reported only where the format stores it.
        EXPECT_EQ(compare.out.find("Alpha: ") != std::string::npos, format.channels == 4)
            << compare.out;
    }
}

// Golden blocks, 4x4 each. BC1 in three-colour order (color0 0x0000 black <= color1 0xFFFF white)
// with index 1 (white) in the top row and index 3 elsewhere: index 3 is opaque black in the RGB
// format and transparent black in the RGBA one. BC4 and BC5 blocks that hold one value each
// (every index 0): GL reads RED as (r, 0, 0, 1) and RG as (r, g, 0, 1).
TEST(BlockFormatsTest, GoldenBlocksDecodeAsGlReadsThem) {
    struct Case {
        std::uint32_t code, base;
        std::string block;
        std::uint8_t top[4], rest[4];
        const char* alpha;  // info's alpha line of level 0
    };
    const std::string bc1("\x00\x00\xFF\xFF\x55\xFF\xFF\xFF", 8);
    const Case cases[] = {
        {0x83F0,
         0x1907,
         bc1,
         {255, 255, 255, 255},
         {0, 0, 0, 255},
         "of 16 texels, 16 at 255, 0 at 0, 0 in between"},
        {0x8C4C,
         0x1907,
         bc1,
         {255, 255, 255, 255},
         {0, 0, 0, 255},
         "of 16 texels, 16 at 255, 0 at 0, 0 in between"},
        {0x83F1,
         0x1908,
         bc1,
         {255, 255, 255, 255},
         {0, 0, 0, 0},
         "of 16 texels, 4 at 255, 12 at 0, 0 in between"},
        {0x8C4D,
         0x1908,
         bc1,
         {255, 255, 255, 255},
         {0, 0, 0, 0},
         "of 16 texels, 4 at 255, 12 at 0, 0 in between"},
        {0x8DBB,
         0x1903,
         std::string("\xC8\x64\0\0\0\0\0\0", 8),
         {200, 0, 0, 255},
         {200, 0, 0, 255},
         "of 16 texels, 16 at 255, 0 at 0, 0 in between"},
        {0x8DBD,
         0x8227,
         std::string("\xC8\x64\0\0\0\0\0\0\x32\x10\0\0\0\0\0\0", 16),
         {200, 50, 0, 255},
         {200, 50, 0, 255},
         "of 16 texels, 16 at 255, 0 at 0, 0 in between"},
    };
    TempDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(gl_label(c.code));
        const std::string path = dir.file("golden.ktx");
        write_whole_file(path, ktx_file(c.code, c.base, 4, 4, "", c.block));
        const ToolRun decode = run_ktx({"decode", path, dir.file("golden.png")});
        ASSERT_EQ(decode.exit_status, 0) << decode.err;
        const Picture out = load_png(dir.file("golden.png"));
        ASSERT_EQ(out.texels.size(), 64u);
        for (std::size_t texel = 0; texel < 16; ++texel) {
            const std::uint8_t* expected = texel < 4 ? c.top : c.rest;
            EXPECT_EQ(Bytes(out.texels.begin() + 4 * texel, out.texels.begin() + 4 * texel + 4),
                      Bytes(expected, expected + 4))
                << "texel " << texel;
        }
        const ToolRun info = run_ktx({"info", path});
        EXPECT_NE(info.out.find(std::string("Level 0 alpha: ") + c.alpha + "\n"), std::string::npos)
            << info.out;
    }
}

// compare judges only the channels a format stores: a picture that matches the BC4 block in R
// and the BC5 block in R and G, with every other channel far off, is exact; the difference
// picture is black; and a difference in a stored channel is found.
TEST(BlockFormatsTest, CompareJudgesOnlyTheStoredChannels) {
    TempDirectory dir;
    const std::string bc4 = dir.file("bc4.ktx");
    const std::string bc5 = dir.file("bc5.ktx");
    write_whole_file(bc4,
                     ktx_file(0x8DBB, 0x1903, 4, 4, "", std::string("\xC8\x64\0\0\0\0\0\0", 8)));
    write_whole_file(bc5, ktx_file(0x8DBD, 0x8227, 4, 4, "",
                                   std::string("\xC8\x64\0\0\0\0\0\0\x32\x10\0\0\0\0\0\0", 16)));
    Picture picture;
    picture.width = picture.height = 4;
    for (int texel = 0; texel < 16; ++texel) {
        picture.texels.insert(picture.texels.end(), {200, 50, 177, 9});
    }
    const std::string matching = dir.file("matching.png");
    write_whole_file(matching, rgba_png(picture));
    picture.texels[4 * 5] = 190;     // R of texel (1, 1)
    picture.texels[4 * 6 + 1] = 47;  // G of texel (2, 1)
    const std::string off = dir.file("off.png");
    write_whole_file(off, rgba_png(picture));

    const ToolRun exact_bc4 = run_ktx({"compare", matching, bc4, "--diff", dir.file("d4.png")});
    EXPECT_EQ(exact_bc4.exit_status, 0) << exact_bc4.err;
    EXPECT_EQ(exact_bc4.out,
              "Compare " + matching + " with " + bc4 + " (4x4, 0x8DBB COMPRESSED_RED_RGTC1)\n" +
                  "Channels judged: R (the format stores no G, B or A)\n"
                  "PSNR: R exact\n"
                  "Largest error: 0\n"
                  "SSIM: R 1.00000\n"
                  "Difference picture: " +
                  dir.file("d4.png") + " (largest channel error per texel x 1; 0 shows as 0)\n");
    const Picture diff = load_png(dir.file("d4.png"));
    for (std::size_t i = 0; i < diff.texels.size(); i += 4) {
        EXPECT_EQ(diff.texels[i], 0) << "texel " << i / 4;
    }
    const ToolRun exact_bc5 = run_ktx({"compare", matching, bc5});
    EXPECT_EQ(exact_bc5.out, "Compare " + matching + " with " + bc5 +
                                 " (4x4, 0x8DBD COMPRESSED_RG_RGTC2)\n" +
                                 "Channels judged: R and G (the format stores no B or A)\n"
                                 "PSNR: R exact, G exact, RG exact\n"
                                 "Largest error: 0\n"
                                 "SSIM: RG 1.00000\n");

    const ToolRun off_bc4 = run_ktx({"compare", off, bc4});
    EXPECT_NE(off_bc4.out.find("\nLargest error: 10 (R at texel 1,1)\n"), std::string::npos)
        << off_bc4.out;
    const ToolRun off_bc5 = run_ktx({"compare", off, bc5});
    EXPECT_NE(
        off_bc5.out.find("\nPSNR: R " + decibels(10 * std::log10(255.0 * 255.0 * 16 / 100)) +
                         ", G " + decibels(10 * std::log10(255.0 * 255.0 * 16 / 9)) + ", RG " +
                         decibels(10 * std::log10(255.0 * 255.0 * 32 / 109)) + "\n"),
        std::string::npos)
        << off_bc5.out;
}

// The level sizes of every format over odd sizes, single levels and whole chains, in memory:
// whole blocks of the format's footprint and bytes at every level (a 6x6 grid on 301x157 is
// 51x27 blocks), 4-byte mip padding that 8-byte blocks never need. A level sized as if its
// blocks were twice as large, or one block short, is refused with the imageSize rule.
TEST(BlockFormatsTest, ValidateSizesEveryLevelByTheFormatsBlocks) {
    const std::uint32_t sizes[][2] = {{1, 1}, {13, 1},  {1, 17},   {5, 3},
                                      {7, 9}, {63, 65}, {301, 157}};
    for (const BlockFormat& format : block_formats()) {
        for (const auto& size : sizes) {
            for (const bool chain : {false, true}) {
                SCOPED_TRACE(format.label + " " + std::to_string(size[0]) + "x" +
                             std::to_string(size[1]) + (chain ? " chain" : ""));
                // A whole chain halves the larger side down to 1.
                std::uint32_t levels = 1;
                for (std::uint32_t side = std::max(size[0], size[1]); chain && side > 1;
                     side /= 2) {
                    ++levels;
                }
                std::vector<Bytes> payloads;
                for (std::uint32_t level = 0; level < levels; ++level) {
                    const std::uint32_t w = std::max(size[0] >> level, 1u);
                    const std::uint32_t h = std::max(size[1] >> level, 1u);
                    const std::uint32_t across = (w + format.block_width - 1) / format.block_width;
                    const std::uint32_t down = (h + format.block_height - 1) / format.block_height;
                    payloads.emplace_back(std::size_t{across} * down * format.block_bytes, 0x11);
                }
                const std::string bytes = ktx_levels(format, size[0], size[1], payloads);
                const KtxFile file =
                    read_ktx(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
                EXPECT_TRUE(file.valid()) << (file.problems.empty() ? "" : file.problems[0].text);
                ASSERT_EQ(file.levels.size(), payloads.size());
                for (std::size_t i = 0; i < payloads.size(); ++i) {
                    EXPECT_EQ(file.levels[i].expected_size, payloads[i].size()) << "level " << i;
                }
                if (size[0] == 301 && format.block_width == 6 && format.block_height == 6) {
                    EXPECT_EQ(file.levels[0].blocks_across, 51u);
                    EXPECT_EQ(file.levels[0].blocks_down, 27u);
                }
                for (const std::size_t wrong :
                     {2 * payloads[0].size(), payloads[0].size() - format.block_bytes}) {
                    std::vector<Bytes> broken = payloads;
                    broken[0].resize(wrong, 0x11);
                    const std::string bad = ktx_levels(format, size[0], size[1], broken);
                    const KtxFile refused =
                        read_ktx(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size());
                    ASSERT_FALSE(refused.valid()) << wrong;
                    EXPECT_EQ(refused.problems[0].rule, Rule::ImageSize)
                        << refused.problems[0].text;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit
