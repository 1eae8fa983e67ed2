// Every block format through encode_texture_to_ktx: the KTX 1 file word for word over a table of
// formats, odd sizes and mip chains; BC1's 1-bit alpha; BC5 normal maps; and the settings each
// format refuses.
#include <bimg/mips.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick_testing/bcn_payload.h"
#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/payload_codecs.h"
#include "tarnwick_testing/picture.h"
#include "texture_encoder.h"

namespace tarnwick::tools {
namespace {

using testkit::Bytes;

// What a format's file must say, written out from the GL extensions (S3TC, RGTC, BPTC, ASTC LDR)
// rather than taken from the code under test.
struct FormatCase {
    CompressFormat format;
    const char* name;
    std::uint32_t block_width;
    std::uint32_t block_height;
    std::uint32_t block_bytes;
    std::uint32_t internal_format;  // linear; for BC1 the RGBA (punch-through) form
    std::uint32_t srgb_format;      // 0: none
    std::uint32_t base_format;
};

const FormatCase k_formats[] = {
    {CompressFormat::BC1, "bc1", 4, 4, 8, 0x83F1, 0x8C4D, 0x1908},
    {CompressFormat::BC3, "bc3", 4, 4, 16, 0x83F3, 0x8C4F, 0x1908},
    {CompressFormat::BC4, "bc4", 4, 4, 8, 0x8DBB, 0, 0x1903},
    {CompressFormat::BC5, "bc5", 4, 4, 16, 0x8DBD, 0, 0x8227},
    {CompressFormat::BC7, "bc7", 4, 4, 16, 0x8E8C, 0x8E8D, 0x1908},
    {CompressFormat::ASTC4x4, "astc4x4", 4, 4, 16, 0x93B0, 0x93D0, 0x1908},
    {CompressFormat::ASTC5x4, "astc5x4", 5, 4, 16, 0x93B1, 0x93D1, 0x1908},
    {CompressFormat::ASTC5x5, "astc5x5", 5, 5, 16, 0x93B2, 0x93D2, 0x1908},
    {CompressFormat::ASTC6x5, "astc6x5", 6, 5, 16, 0x93B3, 0x93D3, 0x1908},
    {CompressFormat::ASTC6x6, "astc6x6", 6, 6, 16, 0x93B4, 0x93D4, 0x1908},
    {CompressFormat::ASTC8x5, "astc8x5", 8, 5, 16, 0x93B5, 0x93D5, 0x1908},
    {CompressFormat::ASTC8x6, "astc8x6", 8, 6, 16, 0x93B6, 0x93D6, 0x1908},
    {CompressFormat::ASTC8x8, "astc8x8", 8, 8, 16, 0x93B7, 0x93D7, 0x1908},
    {CompressFormat::ASTC10x5, "astc10x5", 10, 5, 16, 0x93B8, 0x93D8, 0x1908},
    {CompressFormat::ASTC10x6, "astc10x6", 10, 6, 16, 0x93B9, 0x93D9, 0x1908},
    {CompressFormat::ASTC10x8, "astc10x8", 10, 8, 16, 0x93BA, 0x93DA, 0x1908},
    {CompressFormat::ASTC10x10, "astc10x10", 10, 10, 16, 0x93BB, 0x93DB, 0x1908},
    {CompressFormat::ASTC12x10, "astc12x10", 12, 10, 16, 0x93BC, 0x93DC, 0x1908},
    {CompressFormat::ASTC12x12, "astc12x12", 12, 12, 16, 0x93BD, 0x93DD, 0x1908},
};

std::uint32_t word_at(const Bytes& file, std::size_t offset) {
    return std::uint32_t{file[offset]} | std::uint32_t{file[offset + 1]} << 8 |
           std::uint32_t{file[offset + 2]} << 16 | std::uint32_t{file[offset + 3]} << 24;
}

std::uint32_t side_of(std::uint32_t side, std::uint32_t level) {
    const std::uint32_t s = side >> level;
    return s > 0 ? s : 1;
}

Bytes encode(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
             const TextureSettings& settings) {
    Bytes file;
    EXPECT_TRUE(encode_texture_to_ktx(pixels.data(), width, height, settings, file));
    return file;
}

// Level `level`'s payload of a KTX 1 file without key/value data, given its block bytes.
Bytes level_payload(const Bytes& file, std::uint32_t level) {
    std::size_t offset = 64;
    for (std::uint32_t i = 0; i < level; ++i) {
        offset += 4 + word_at(file, offset);
    }
    const std::uint32_t size = word_at(file, offset);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + 4 + size));
}

// A BCn level's texels (BC1's index 3 read as transparent).
Bytes decode_bcn(bcn::BlockFormat format, const Bytes& payload, std::uint32_t width,
                 std::uint32_t height) {
    return testkit::decode_bcn_payload(format, bcn::Bc1Alpha::PunchThrough, payload.data(),
                                       payload.size(), width, height);
}

// Every format, every size, one level and the whole chain: every header word, every level's
// imageSize (whole blocks of the format, 8-byte blocks included), nothing after the last level,
// and level 0 of the chain byte for byte the single-level payload.
TEST(TextureFormats, HeaderWordsAndLevelSizesForEveryFormatAndSize) {
    const std::uint32_t sizes[][2] = {{1, 1}, {13, 1},  {1, 17},   {5, 3},
                                      {7, 9}, {63, 65}, {301, 157}};
    for (const FormatCase& f : k_formats) {
        for (const auto& size : sizes) {
            const std::uint32_t width = size[0];
            const std::uint32_t height = size[1];
            const Bytes pixels =
                testkit::generate_picture(testkit::Generated::AlphaThirds, width, height).texels;
            Bytes single;
            for (const bool chain : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(width) + "x" +
                             std::to_string(height) + (chain ? " chain" : " one level"));
                TextureSettings settings;
                settings.format = f.format;
                settings.quality = EncodeQuality::Fastest;  // the layout is the same at any effort
                settings.mip_levels = chain ? k_full_mip_chain : 1;
                const Bytes file = encode(pixels, width, height, settings);
                ASSERT_GE(file.size(), 68u);
                std::uint32_t levels = 1;
                while ((width >> levels) > 0 || (height >> levels) > 0) {
                    ++levels;
                }
                levels = chain ? levels : 1;
                const std::uint32_t words[13] = {
                    0x04030201, 0, 1,      0, f.internal_format, f.base_format, width, height, 0,
                    0,          1, levels, 0};
                for (std::size_t i = 0; i < 13; ++i) {
                    EXPECT_EQ(word_at(file, 12 + 4 * i), words[i]) << "word " << i;
                }
                std::size_t offset = 64;
                for (std::uint32_t level = 0; level < levels; ++level) {
                    const std::uint64_t across =
                        (side_of(width, level) + f.block_width - 1) / f.block_width;
                    const std::uint64_t down =
                        (side_of(height, level) + f.block_height - 1) / f.block_height;
                    ASSERT_LE(offset + 4, file.size());
                    EXPECT_EQ(word_at(file, offset), across * down * f.block_bytes)
                        << "level " << level;
                    offset += 4 + across * down * f.block_bytes;
                }
                EXPECT_EQ(file.size(), offset);
                if (!chain) {
                    single = level_payload(file, 0);
                } else {
                    EXPECT_TRUE(level_payload(file, 0) == single) << "level 0 of the chain";
                }
            }
        }
    }
}

// sRGB: the sRGB code where the format has one, a refusal (nothing written) where it has none.
// BC4 holds no normal map; BC5 does.
TEST(TextureFormats, SrgbCodesAndTheSettingsAFormatRefuses) {
    const Bytes pixels = testkit::generate_picture(testkit::Generated::Gradient, 9, 7).texels;
    for (const FormatCase& f : k_formats) {
        SCOPED_TRACE(f.name);
        TextureSettings settings;
        settings.format = f.format;
        settings.srgb = true;
        settings.mip_levels = k_full_mip_chain;
        Bytes file = {1, 2, 3};
        const bool encoded = encode_texture_to_ktx(pixels.data(), 9, 7, settings, file);
        if (f.srgb_format == 0) {
            EXPECT_FALSE(encoded);
            EXPECT_EQ(file, (Bytes{1, 2, 3})) << "output untouched";
        } else {
            ASSERT_TRUE(encoded);
            EXPECT_EQ(word_at(file, 28), f.srgb_format);
            EXPECT_EQ(word_at(file, 32), f.base_format);
        }
        settings.srgb = false;
        settings.normal_map = true;
        EXPECT_EQ(encode_texture_to_ktx(pixels.data(), 9, 7, settings, file),
                  f.format != CompressFormat::BC4);
    }
}

// A picture with every alpha value: a texel decodes transparent exactly when alpha / 255 is
// below the cut (default 0.5, so alpha 0..127), at level 0 and at every level of a chain with
// an alpha cutoff. An opaque picture is named RGB_S3TC_DXT1, and at no level does a block use
// the three-colour index 3 but for black.
TEST(TextureFormats, Bc1TransparentTexelsAreExactlyThoseBelowTheCut) {
    const std::uint32_t width = 64;
    const std::uint32_t height = 36;
    Bytes pixels = testkit::generate_picture(testkit::Generated::Gradient, width, height).texels;
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        pixels[i * 4 + 3] = static_cast<std::uint8_t>((i * 7) % 256);
    }
    struct Cut {
        double cutoff;
        std::uint32_t first_opaque;  // least alpha with alpha / 255 >= cutoff
    };
    for (const Cut cut : {Cut{0.0, 128}, Cut{0.3, 77}, Cut{0.5, 128}, Cut{0.9, 230}}) {
        SCOPED_TRACE("cutoff " + std::to_string(cut.cutoff));
        TextureSettings settings;
        settings.format = CompressFormat::BC1;
        settings.alpha_cutoff = cut.cutoff;
        settings.mip_levels = cut.cutoff > 0.0 ? 4 : 1;
        const Bytes file = encode(pixels, width, height, settings);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(word_at(file, 28), 0x83F1u);
        EXPECT_EQ(word_at(file, 32), 0x1908u);
        const Bytes decoded =
            decode_bcn(bcn::BlockFormat::BC1, level_payload(file, 0), width, height);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
            const bool transparent = pixels[i * 4 + 3] < cut.first_opaque;
            wrong += decoded[i * 4 + 3] != (transparent ? 0 : 255) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
        if (settings.mip_levels == 1) {
            continue;
        }
        // The lower levels, as the mip filter makes them, cut the same way.
        bimg::MipOptions mip_options;
        mip_options.alphaCutoff = cut.cutoff;
        Bytes levels(bimg::imageMipChainBytes(width, height, settings.mip_levels));
        ASSERT_TRUE(bimg::imageMipChain(pixels.data(), width, height, settings.mip_levels,
                                        levels.data(), mip_options, nullptr));
        std::size_t texel_offset = 0;
        for (std::uint32_t level = 1; level < settings.mip_levels; ++level) {
            const std::uint32_t w = width >> level;
            const std::uint32_t h = height >> level;
            const Bytes lower = decode_bcn(bcn::BlockFormat::BC1, level_payload(file, level), w, h);
            std::size_t lower_wrong = 0;
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                const bool transparent = levels[texel_offset + i * 4 + 3] < cut.first_opaque;
                lower_wrong += lower[i * 4 + 3] != (transparent ? 0 : 255) ? 1 : 0;
            }
            EXPECT_EQ(lower_wrong, 0u) << "level " << level;
            texel_offset += std::size_t{w} * h * 4;
        }
    }

    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        pixels[i * 4 + 3] = 255;
    }
    TextureSettings settings;
    settings.format = CompressFormat::BC1;
    settings.mip_levels = k_full_mip_chain;
    const Bytes file = encode(pixels, width, height, settings);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(word_at(file, 28), 0x83F0u);
    EXPECT_EQ(word_at(file, 32), 0x1907u);
    // Read as RGBA_S3TC_DXT1 a three-colour block's index 3 is transparent black; in this file
    // it may only stand for black texels, which RGB_S3TC_DXT1 shows as opaque black.
    for (std::uint32_t level = 0; level < 7; ++level) {
        const Bytes decoded = decode_bcn(bcn::BlockFormat::BC1, level_payload(file, level),
                                         side_of(width, level), side_of(height, level));
        for (std::size_t i = 0; i < decoded.size(); i += 4) {
            const bool index3 = decoded[i + 3] == 0;
            ASSERT_TRUE(!index3 || (decoded[i] == 0 && decoded[i + 1] == 0 && decoded[i + 2] == 0))
                << "level " << level << " texel " << i / 4;
        }
    }
    const Bytes decoded = testkit::decode_bcn_payload(
        bcn::BlockFormat::BC1, bcn::Bc1Alpha::Opaque, level_payload(file, 0).data(),
        level_payload(file, 0).size(), width, height);
    EXPECT_GT(testkit::psnr_rgba(pixels, decoded), 30.0);
}

// A normal map whose vectors are not unit length (scaled by 0.55 to 1, as a careless bake or a
// filtered picture leaves them): every BC5 level rebuilds, with z = sqrt(1 - x^2 - y^2), a
// vector of unit length pointing where the source's did. Raw R and G would point elsewhere.
TEST(TextureFormats, Bc5NormalMapChainRebuildsUnitVectors) {
    const std::uint32_t width = 96;
    const std::uint32_t height = 80;
    Bytes pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double nx = 0.6 * std::sin(x * 0.21) * std::cos(y * 0.13);
            const double ny = 0.6 * std::sin(y * 0.17 + 1.0);
            const double nz = std::sqrt(1.0 - nx * nx - ny * ny);
            const double scale = 0.55 + 0.45 * ((x * 13 + y * 7) % 10) / 9.0;
            std::uint8_t* texel = &pixels[(std::size_t{y} * width + x) * 4];
            const double n[3] = {nx * scale, ny * scale, nz * scale};
            for (int c = 0; c < 3; ++c) {
                texel[c] = static_cast<std::uint8_t>(std::lround((n[c] * 0.5 + 0.5) * 255.0));
            }
            texel[3] = 255;
        }
    }
    TextureSettings settings;
    settings.format = CompressFormat::BC5;
    settings.normal_map = true;
    settings.mip_levels = k_full_mip_chain;
    const Bytes file = encode(pixels, width, height, settings);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(word_at(file, 56), 7u);

    const auto to_unit = [](std::uint8_t value) { return value / 255.0 * 2.0 - 1.0; };
    double worst_length = 0.0;
    double level0_angle_sum = 0.0;
    for (std::uint32_t level = 0; level < 7; ++level) {
        const std::uint32_t w = side_of(width, level);
        const std::uint32_t h = side_of(height, level);
        const Bytes decoded = decode_bcn(bcn::BlockFormat::BC5, level_payload(file, level), w, h);
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            const double x = to_unit(decoded[i * 4]);
            const double y = to_unit(decoded[i * 4 + 1]);
            const double z = std::sqrt(std::fmax(0.0, 1.0 - x * x - y * y));
            const double length = std::sqrt(x * x + y * y + z * z);
            worst_length = std::fmax(worst_length, std::fabs(length - 1.0));
            if (level == 0) {
                const double s[3] = {to_unit(pixels[i * 4]), to_unit(pixels[i * 4 + 1]),
                                     to_unit(pixels[i * 4 + 2])};
                const double s_length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
                const double cosine = (s[0] * x + s[1] * y + s[2] * z) / s_length;
                level0_angle_sum +=
                    std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) * 180.0 / M_PI;
            }
        }
    }
    EXPECT_LT(worst_length, 0.02);
    EXPECT_LT(level0_angle_sum / (width * height), 1.5) << "mean degrees off the source normal";
}

}  // namespace
}  // namespace tarnwick::tools
