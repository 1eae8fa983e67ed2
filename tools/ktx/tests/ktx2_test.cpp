// KTX 2.0 through tarnwick_ktx: every format the compiler writes, as KTX 2.0 with and without
// Zstandard, is valid and holds the KTX 1 file's blocks and texels; info prints the container in
// words; corrupted files (level order, lengths, descriptor, truncated or bomb Zstandard data) are
// named by validate without a crash or a large allocation.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "ktx2_reader.h"
#include "ktx_test_support.h"
#include "texture_decode.h"
#include "texture_encoder.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

using testkit::read_whole_file;
using testkit::TempDirectory;
using testkit::write_whole_file;
using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const std::string& path) {
    const std::string text = read_whole_file(path);
    return Bytes(text.begin(), text.end());
}

void put_long(std::string& bytes, std::size_t offset, std::uint64_t value) {
    put_word(bytes, offset, static_cast<std::uint32_t>(value));
    put_word(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t get_long(const std::string& bytes, std::size_t offset) {
    return std::uint64_t{get_word(bytes, offset + 4)} << 32 | get_word(bytes, offset);
}

// Deterministic RGBA texels with edges and flat runs.
Bytes picture_texels(std::uint32_t width, std::uint32_t height) {
    Bytes texels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* t = &texels[(std::size_t{y} * width + x) * 4];
            t[0] = static_cast<std::uint8_t>(x * 255 / width);
            t[1] = static_cast<std::uint8_t>(y * 255 / height);
            t[2] = x < width / 2 ? 40 : 200;
            t[3] = (x + y) % 7 == 0 ? 0 : 255;
        }
    }
    return texels;
}

// Every format the encoder knows (each CompressFormat value whose KTX 1 file names a GL code
// not seen before), colour space, level count and odd size: the KTX 2.0 file is valid, with and
// without Zstandard, and its levels are the KTX 1 file's blocks and decode to its texels.
TEST(Ktx2RoundTrip, EveryFormatMatchesItsKtx1File) {
    const std::uint32_t sizes[][2] = {{5, 3}, {13, 7}, {1, 1}, {33, 17}};
    std::set<std::uint32_t> seen;
    std::size_t formats = 0;
    for (int code = 0; code < 32; ++code) {
        const auto format = static_cast<tools::CompressFormat>(code);
        tools::TextureSettings probe;
        probe.format = format;
        std::vector<std::uint8_t> probe_file;
        const Bytes probe_texels = picture_texels(4, 4);
        if (!tools::encode_texture_to_ktx(probe_texels.data(), 4, 4, probe, probe_file)) {
            continue;
        }
        // Codes the encoder takes as another format's alias add nothing.
        if (!seen.insert(read_ktx(probe_file.data(), probe_file.size()).header.gl_internal_format)
                 .second) {
            continue;
        }
        ++formats;
        for (const bool srgb : {false, true}) {
            for (const auto& size : sizes) {
                for (const std::uint32_t mips : {1u, tools::k_full_mip_chain}) {
                    const Bytes texels = picture_texels(size[0], size[1]);
                    tools::TextureSettings settings;
                    settings.format = format;
                    settings.srgb = srgb;
                    settings.mip_levels = mips;
                    std::vector<std::uint8_t> ktx1;
                    if (!tools::encode_texture_to_ktx(texels.data(), size[0], size[1], settings,
                                                      ktx1)) {
                        continue;
                    }
                    const KtxFile reference = read_ktx(ktx1.data(), ktx1.size());
                    ASSERT_TRUE(reference.valid());
                    const std::uint32_t gl = reference.header.gl_internal_format;
                    for (const std::uint32_t zstd : {0u, 19u}) {
                        SCOPED_TRACE("GL 0x" + std::to_string(gl) + " " + std::to_string(size[0]) +
                                     "x" + std::to_string(size[1]) + " mips " +
                                     std::to_string(mips) + " zstd " + std::to_string(zstd));
                        settings.container = tools::Container::Ktx2;
                        settings.zstd_level = zstd;
                        std::vector<std::uint8_t> ktx2;
                        ASSERT_TRUE(tools::encode_texture_to_ktx(texels.data(), size[0], size[1],
                                                                 settings, ktx2));
                        const Ktx2File file = read_ktx2(ktx2.data(), ktx2.size());
                        for (const Ktx2Problem& problem : file.problems) {
                            ADD_FAILURE() << problem.text;
                        }
                        ASSERT_NE(file.format, nullptr);
                        EXPECT_EQ(file.format->glInternalFormat, gl);
                        ASSERT_EQ(file.texture.levels.size(), reference.levels.size());
                        for (std::uint32_t i = 0; i < reference.levels.size(); ++i) {
                            const Level& a = reference.levels[i];
                            const Level& b = file.texture.levels[i];
                            ASSERT_TRUE(b.complete);
                            ASSERT_EQ(a.data_bytes, b.data_bytes);
                            EXPECT_TRUE(std::equal(
                                ktx1.begin() + static_cast<long>(a.data_offset),
                                ktx1.begin() + static_cast<long>(a.data_offset + a.data_bytes),
                                file.payload.begin() + static_cast<long>(b.data_offset)))
                                << "level " << i;
                            if (is_decodable(reference)) {
                                const DecodedTexture want = decode_level(reference, ktx1.data(), i);
                                const DecodedTexture got =
                                    decode_level(file.texture, file.payload.data(), i);
                                ASSERT_TRUE(got.ok) << got.reason;
                                EXPECT_EQ(got.texels, want.texels) << "level " << i;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GE(formats, 2u) << "BC7 and ASTC 4x4 at least";
}

// The real binary: validate accepts what the compiler writes, decode gives the KTX 1 file's
// PNG, info prints the container in words.
TEST(Ktx2Tool, ValidateDecodeAndInfoOnCompilerOutput) {
    TempDirectory dir;
    const std::string picture = fixture("rgba_6x5.png");
    for (const char* format : {"bc7", "astc"}) {
        for (const char* zstd : {"", "19"}) {
            SCOPED_TRACE(std::string(format) + " zstd " + zstd);
            const std::string ktx1 = dir.file("a.ktx");
            const std::string ktx2 = dir.file("a.ktx2");
            std::vector<std::string> args = {picture,       ktx2,   "--format",     format,
                                             "--mips",      "full", "--colorspace", "srgb",
                                             "--container", "ktx2"};
            if (*zstd != '\0') {
                args.insert(args.end(), {"--zstd", zstd});
            }
            ASSERT_EQ(testkit::run_tool(TW_COMPILER_PATH, args).exit_status, 0);
            ASSERT_EQ(
                testkit::run_tool(TW_COMPILER_PATH, {picture, ktx1, "--format", format, "--mips",
                                                     "full", "--colorspace", "srgb"})
                    .exit_status,
                0);
            const ToolRun validate = run_ktx({"validate", ktx2});
            EXPECT_EQ(validate.exit_status, 0) << validate.out;
            EXPECT_NE(validate.out.find(
                          ktx2 + ": KTX 2.0, vkFormat " +
                          (format[0] == 'b' ? "146 BC7_SRGB_BLOCK" : "158 ASTC_4x4_SRGB_BLOCK") +
                          ", 6x5x0, 3 mip levels, supercompression " +
                          (*zstd != '\0' ? "Zstandard" : "none") + "\n"),
                      std::string::npos)
                << validate.out;
            EXPECT_NE(validate.out.find(ktx2 + ": valid\n"), std::string::npos);
            for (const char* level : {"0", "1", "2"}) {
                ASSERT_EQ(
                    run_ktx({"decode", ktx1, dir.file("1.png"), "--level", level}).exit_status, 0);
                ASSERT_EQ(
                    run_ktx({"decode", ktx2, dir.file("2.png"), "--level", level}).exit_status, 0);
                EXPECT_EQ(read_bytes(dir.file("1.png")), read_bytes(dir.file("2.png")))
                    << "level " << level;
            }
            const ToolRun info = run_ktx({"info", ktx2});
            EXPECT_EQ(info.exit_status, 0);
            for (const std::string& line :
                 {std::string("identifier             AB 4B 54 58 20 32 30 BB 0D 0A 1A 0A "
                              "(KTX 2.0)\n"),
                  std::string("typeSize               1\n"),
                  std::string("supercompressionScheme ") +
                      (*zstd != '\0' ? "2 Zstandard\n" : "0 none\n"),
                  std::string("  colorPrimaries       1 BT.709\n"),
                  std::string("  transferFunction     2 sRGB\n"),
                  std::string("  texelBlockDimension  4x4x1x1\n"),
                  std::string("  KTXorientation = rd\n"),
                  std::string("  KTXwriter = tarnwick_asset_compiler ") + TW_VERSION + "\n",
                  std::string("Colour space: sRGB\n")}) {
                EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
            }
            const ToolRun compare = run_ktx({"compare", picture, ktx2});
            EXPECT_EQ(compare.exit_status, 0) << compare.err;
        }
    }
}

// rgba_6x5.png as BC7 with its three levels: 64, 16 and 16 bytes.
std::string compiled(const TempDirectory& dir, bool zstd) {
    const std::string path = dir.file(zstd ? "base_zstd.ktx2" : "base.ktx2");
    std::vector<std::string> args = {fixture("rgba_6x5.png"), path,  "--mips", "full",
                                     "--container",           "ktx2"};
    if (zstd) {
        args.insert(args.end(), {"--zstd", "19"});
    }
    EXPECT_EQ(testkit::run_tool(TW_COMPILER_PATH, args).exit_status, 0);
    return read_whole_file(path);
}

constexpr std::size_t k_level_index = 80;
std::size_t entry(std::uint32_t level) { return k_level_index + 24 * level; }

struct Corruption {
    const char* name;
    bool zstd;
    std::function<void(std::string&)> change;
    std::string line;  // the start of the problem line, after "<path>: "
};

TEST(Ktx2Validate, CorruptionsAreNamed) {
    TempDirectory dir;
    const std::string plain = compiled(dir, false);
    const std::string packed = compiled(dir, true);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(packed.empty());
    const std::uint32_t dfd = get_word(plain, 48);
    const Corruption corruptions[] = {
        {"level_order", false,
         [](std::string& b) {
             // Levels 1 and 2 trade places in the file.
             const std::uint64_t one = get_long(b, entry(1));
             put_long(b, entry(1), get_long(b, entry(2)));
             put_long(b, entry(2), one);
         },
         "level 1 lies before level 2; levels are stored smallest first"},
        {"uncompressed_length", false, [](std::string& b) { put_long(b, entry(0) + 16, 48); },
         "level 0: uncompressedByteLength is 48, but its 6x5 texels of BC7_UNORM_BLOCK make 64"},
        {"byte_length", false, [](std::string& b) { put_long(b, entry(0) + 8, 60); },
         "level 0: byteLength 60 differs from uncompressedByteLength 64 without "
         "supercompression"},
        {"misaligned", false,
         [](std::string& b) { put_long(b, entry(0), get_long(b, entry(0)) + 4); },
         "level 0: byteOffset"},
        {"transfer_function", false, [dfd](std::string& b) { b[dfd + 14] = 2; },
         "descriptor: transferFunction is 2; BC7_UNORM_BLOCK needs 1"},
        {"colour_model", false, [dfd](std::string& b) { b[dfd + 12] = static_cast<char>(162); },
         "descriptor: colorModel is 162; BC7_UNORM_BLOCK needs 134"},
        {"bytes_plane", false, [dfd](std::string& b) { b[dfd + 20] = 8; },
         "descriptor: bytesPlane0 is 8; BC7_UNORM_BLOCK needs 16"},
        {"sample_bits", false, [dfd](std::string& b) { b[dfd + 28 + 2] = 63; },
         "descriptor: sample 0 is bits 0+64, channelType 0x00"},
        {"dfd_offset", false, [](std::string& b) { put_word(b, 48, get_word(b, 48) + 4); },
         "dfdByteOffset is"},
        {"key_order", false,
         [](std::string& b) {
             // "KTXorientation" becomes "KTZorientation", which sorts after "KTXwriter".
             b[get_word(b, 56) + 4 + 2] = 'Z';
         },
         "key/value entry 1: key 'KTXwriter' does not sort after 'KTZorientation'"},
        {"unknown_scheme", false, [](std::string& b) { put_word(b, 44, 7); },
         "supercompressionScheme 7 is not one this tool reads (0 none, 2 Zstandard)"},
        {"trailing_bytes", false, [](std::string& b) { b += std::string(16, '\0'); },
         "16 bytes past level 0"},
        {"file_cut_short", false, [](std::string& b) { b.pop_back(); },
         "level 0: 64 bytes at offset"},
        {"truncated_zstd", true,
         [](std::string& b) {
             // Level 0 (last in the file) loses its last byte, and says so.
             put_long(b, entry(0) + 8, get_long(b, entry(0) + 8) - 1);
             b.pop_back();
         },
         "level 0: the Zstandard frame is cut short"},
        {"zstd_not_a_frame", true, [](std::string& b) { b[get_long(b, entry(0))] ^= 0x55; },
         "level 0: not a Zstandard frame"},
        {"zstd_wrong_content_size", true, [](std::string& b) { put_long(b, entry(0) + 16, 80); },
         "level 0: uncompressedByteLength is 80"},
        {"zstd_bomb", true,
         [](std::string& b) {
             // One level of 32768x32768 BC7 texels (1 GiB) claimed from a few dozen bytes.
             put_word(b, 20, 32768);
             put_word(b, 24, 32768);
             put_word(b, 40, 1);
             put_long(b, entry(0) + 16, std::uint64_t{1} << 30);
         },
         "level 0: "},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.zstd ? packed : plain;
        c.change(bytes);
        const std::string path = dir.file(std::string(c.name) + ".ktx2");
        write_whole_file(path, bytes);
        const ToolRun run = run_ktx({"validate", path});
        ASSERT_TRUE(run.exited) << "signal " << run.signal_number;
        EXPECT_LT(run.max_rss_kib, 200 * 1024) << "a bomb would take 1 GiB";
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.out.find(path + ": " + c.line), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(path + ": not valid ("), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// The bomb is refused by arithmetic: nothing of its claimed size is allocated, in memory too.
TEST(Ktx2Validate, BombIsRefusedBeforeInflating) {
    TempDirectory dir;
    std::string bytes = compiled(dir, true);
    put_word(bytes, 20, 32768);
    put_word(bytes, 24, 32768);
    put_long(bytes, entry(0) + 16, std::uint64_t{1} << 30);
    put_word(bytes, 40, 1);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const Ktx2File file = read_ktx2(data, bytes.size());
    EXPECT_FALSE(file.valid());
    EXPECT_LE(file.payload.capacity(), bytes.size());
    bool named = false;
    for (const Ktx2Problem& problem : file.problems) {
        named |= problem.rule == Ktx2Rule::Inflate &&
                 problem.text.find("cannot inflate to 1073741824 bytes") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

// Every prefix of a small supercompressed file is refused with problems, never a crash.
TEST(Ktx2Validate, EveryTruncatedPrefixIsAProblem) {
    TempDirectory dir;
    const std::string bytes = compiled(dir, true);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const Ktx2File file = read_ktx2(data, size);
        EXPECT_FALSE(file.valid()) << size;
    }
    EXPECT_TRUE(read_ktx2(data, bytes.size()).valid());
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit
