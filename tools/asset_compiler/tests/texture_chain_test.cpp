// encode_texture_to_ktx: KTX 1 files with mip chains and the sRGB codes, byte for byte in their
// layout; level 0 against the single-level file; each level's blocks against the level our
// filter makes; opaque pictures staying opaque; and encode_to_ktx's own function type.
#include <bimg/mips.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/payload_codecs.h"
#include "tarnwick_testing/picture.h"
#include "texture_encoder.h"

namespace tarnwick::tools {
namespace {

using testkit::Bytes;

// The function type callers and tests rely on, and the one other programs take the address of.
using EncodeToKtx = bool (*)(const std::uint8_t*, std::uint32_t, std::uint32_t, CompressFormat,
                             EncodeQuality, std::vector<std::uint8_t>&);
static_assert(std::is_same_v<decltype(&encode_to_ktx), EncodeToKtx>,
              "encode_to_ktx keeps its six-parameter type");

TEST(EncodeToKtxType, HasExactlyTheSixParameterType) {
    const EncodeToKtx encode = &encode_to_ktx;
    const Bytes pixels(4 * 4 * 4, 200);
    Bytes file;
    ASSERT_TRUE(encode(pixels.data(), 4, 4, CompressFormat::BC7, EncodeQuality::Default, file));
    EXPECT_EQ(file.size(), 84u);
}

std::uint32_t word_at(const Bytes& file, std::size_t offset) {
    return std::uint32_t{file[offset]} | std::uint32_t{file[offset + 1]} << 8 |
           std::uint32_t{file[offset + 2]} << 16 | std::uint32_t{file[offset + 3]} << 24;
}

Bytes encode(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
             const TextureSettings& settings) {
    Bytes file;
    EXPECT_TRUE(encode_texture_to_ktx(pixels.data(), width, height, settings, file));
    return file;
}

// Each level's blocks, in file order, read through the imageSize words.
std::vector<Bytes> level_payloads(const Bytes& file) {
    std::vector<Bytes> levels;
    const std::uint32_t count = word_at(file, 56);
    std::size_t offset = 64 + word_at(file, 60);
    for (std::uint32_t level = 0; level < count && offset + 4 <= file.size(); ++level) {
        const std::uint32_t size = word_at(file, offset);
        offset += 4;
        if (offset + size > file.size()) {
            break;
        }
        levels.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(offset),
                            file.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    }
    return levels;
}

struct ChainCase {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels;
};

// The whole file: header words, then for each level max(1, w >> i) x max(1, h >> i) its
// imageSize word and its blocks (16 per 4x4, partial blocks whole, no padding), nothing after.
TEST(TextureChain, FileHoldsEveryLevelByTheKtx1Rule) {
    const ChainCase cases[] = {{1, 1, 1},    {1, 17, 5},    {13, 1, 4},   {5, 3, 3},
                               {256, 32, 9}, {301, 157, 9}, {4096, 1, 13}};
    struct Tag {
        CompressFormat format;
        bool srgb;
        std::uint32_t internal_format;
    };
    const Tag tags[] = {{CompressFormat::BC7, false, 0x8E8C},
                        {CompressFormat::BC7, true, 0x8E8D},
                        {CompressFormat::ASTC4x4, false, 0x93B0},
                        {CompressFormat::ASTC4x4, true, 0x93D0}};
    for (const ChainCase& c : cases) {
        const Bytes pixels =
            testkit::generate_picture(testkit::Generated::NoisyRamps, c.width, c.height).texels;
        for (const Tag& tag : tags) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                         std::to_string(tag.internal_format));
            TextureSettings settings;
            settings.format = tag.format;
            settings.quality = EncodeQuality::Fastest;
            settings.srgb = tag.srgb;
            settings.mip_levels = k_full_mip_chain;
            ASSERT_EQ(full_mip_count(c.width, c.height), c.levels);
            const Bytes file = encode(pixels, c.width, c.height, settings);
            ASSERT_GE(file.size(), 64u);
            const std::uint32_t expected_words[13] = {
                0x04030201, 0, 1, 0, tag.internal_format, 0x1908, c.width, c.height, 0, 0, 1,
                c.levels, 0};
            for (int w = 0; w < 13; ++w) {
                EXPECT_EQ(word_at(file, 12 + 4 * w), expected_words[w]) << "word " << w;
            }
            std::size_t offset = 64;
            for (std::uint32_t level = 0; level < c.levels; ++level) {
                const std::uint32_t w = c.width >> level > 0 ? c.width >> level : 1;
                const std::uint32_t h = c.height >> level > 0 ? c.height >> level : 1;
                const std::uint32_t size = 16 * ((w + 3) / 4) * ((h + 3) / 4);
                ASSERT_LE(offset + 4, file.size());
                EXPECT_EQ(word_at(file, offset), size) << "level " << level;
                offset += 4 + size;
            }
            EXPECT_EQ(offset, file.size());
        }
    }
}

// Switching a texture to a chain changes nothing at full size: level 0 is the single-level
// file's payload for the same format, quality and colour space. BC7 blocks do not depend on the
// colour space at all; ASTC's do (astc-encoder's sRGB profile).
TEST(TextureChain, LevelZeroIsTheSingleLevelPayload) {
    const std::uint32_t width = 301;
    const std::uint32_t height = 157;
    const Bytes pixels =
        testkit::generate_picture(testkit::Generated::AlphaThirds, width, height).texels;
    Bytes linear_bc7;
    for (const CompressFormat format : {CompressFormat::BC7, CompressFormat::ASTC4x4}) {
        for (const bool srgb : {false, true}) {
            SCOPED_TRACE(std::string(format == CompressFormat::BC7 ? "bc7" : "astc") +
                         (srgb ? " srgb" : " linear"));
            TextureSettings single;
            single.format = format;
            single.srgb = srgb;
            TextureSettings chain = single;
            chain.mip_levels = k_full_mip_chain;
            chain.alpha_cutoff = 0.5;
            chain.mip_edge = MipEdge::Wrap;
            const Bytes one = encode(pixels, width, height, single);
            const Bytes all = encode(pixels, width, height, chain);
            ASSERT_EQ(level_payloads(one).size(), 1u);
            ASSERT_EQ(level_payloads(all).size(), 9u);
            EXPECT_EQ(level_payloads(all)[0], level_payloads(one)[0]);
            if (!srgb) {
                Bytes old;
                ASSERT_TRUE(encode_to_ktx(pixels.data(), width, height, format,
                                          EncodeQuality::Default, old));
                EXPECT_EQ(one, old) << "one level with default settings is today's file";
            }
            if (format == CompressFormat::BC7 && !srgb) {
                linear_bc7 = level_payloads(one)[0];
            } else if (format == CompressFormat::BC7) {
                EXPECT_EQ(level_payloads(one)[0], linear_bc7);
            }
        }
    }
}

// Each BC7 level decodes close to the level our filter makes from the picture, in order, and an
// opaque picture keeps alpha 255 in every decoded level.
TEST(TextureChain, LevelsAreTheFiltersLevelsAndOpaqueStaysOpaque) {
    testkit::Picture picture;
    ASSERT_TRUE(testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/cell.png", picture));
    for (std::size_t i = 3; i < picture.texels.size(); i += 4) {
        ASSERT_EQ(picture.texels[i], 255) << "the sample is opaque";
    }
    for (const bool srgb : {false, true}) {
        SCOPED_TRACE(srgb ? "srgb" : "linear");
        TextureSettings settings;
        settings.srgb = srgb;
        settings.mip_levels = k_full_mip_chain;
        const Bytes file = encode(picture.texels, picture.width, picture.height, settings);
        const std::vector<Bytes> payloads = level_payloads(file);
        const std::uint32_t count = full_mip_count(picture.width, picture.height);
        ASSERT_EQ(payloads.size(), count);

        bimg::MipOptions options;
        options.srgb = srgb;
        Bytes chain(static_cast<std::size_t>(
            bimg::imageMipChainBytes(picture.width, picture.height, count)));
        ASSERT_TRUE(bimg::imageMipChain(picture.texels.data(), picture.width, picture.height,
                                        count, chain.data(), options, nullptr));
        std::size_t offset = 0;
        for (std::uint32_t level = 0; level < count; ++level) {
            const std::uint32_t w = bimg::imageMipSide(picture.width, level);
            const std::uint32_t h = bimg::imageMipSide(picture.height, level);
            const Bytes decoded = testkit::decode_bc7_payload(payloads[level].data(), w, h);
            for (std::size_t i = 3; i < decoded.size(); i += 4) {
                ASSERT_EQ(decoded[i], 255) << "level " << level;
            }
            Bytes filtered = picture.texels;
            if (level > 0) {
                const std::size_t bytes = std::size_t{w} * h * 4;
                filtered.assign(chain.begin() + static_cast<std::ptrdiff_t>(offset),
                                chain.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
                offset += bytes;
            }
            EXPECT_GT(testkit::psnr_rgba(filtered, decoded), 40.0) << "level " << level;
        }
    }
}

TEST(TextureChain, RefusesWhatNoChainCanHold) {
    const Bytes pixels(5 * 3 * 4, 90);
    struct Refusal {
        const char* name;
        std::uint32_t levels;
        bool srgb;
        bool normal_map;
    };
    const Refusal refusals[] = {{"more levels than 5x3 has", 4, false, false},
                                {"far more levels", 40, false, false},
                                {"an sRGB normal map", 1, true, true}};
    for (const Refusal& r : refusals) {
        TextureSettings settings;
        settings.mip_levels = r.levels;
        settings.srgb = r.srgb;
        settings.normal_map = r.normal_map;
        Bytes output = {1, 2, 3};
        EXPECT_FALSE(encode_texture_to_ktx(pixels.data(), 5, 3, settings, output)) << r.name;
        EXPECT_EQ(output, (Bytes{1, 2, 3})) << r.name;
    }
    TextureSettings all;
    all.mip_levels = 3;
    Bytes output;
    EXPECT_TRUE(encode_texture_to_ktx(pixels.data(), 5, 3, all, output));
}

}  // namespace
}  // namespace tarnwick::tools
