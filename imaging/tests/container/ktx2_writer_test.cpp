// bimg::imageWriteKtx2 and the KTX 2.0 format table: every GL code the block formats use maps to
// its vkFormat and descriptor; for every format the layer writes, in both colour spaces, with one
// level and with the chain, at odd sizes: every header, index and level-index word, the
// descriptor, the key/value bytes, and the blocks against the KTX 1 writer's, with and without
// Zstandard.
#include <bimg/bimg.h>
#include <bimg/ktx2.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/format_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class VectorSink : public bx::WriterI {
public:
    std::int32_t write(const void* data, std::int32_t size, bx::Error* /*err*/) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        file.insert(file.end(), bytes, bytes + size);
        return size;
    }
    Bytes file;
};

std::uint32_t word_at(const Bytes& file, std::size_t offset) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) {
        word = word << 8 | file.at(offset + static_cast<std::size_t>(i));
    }
    return word;
}

std::uint64_t long_at(const Bytes& file, std::size_t offset) {
    return std::uint64_t{word_at(file, offset + 4)} << 32 | word_at(file, offset);
}

// What the Khronos documents give for each GL code: vkFormat, colour model, block, samples.
struct Expected {
    std::uint32_t gl;
    std::uint32_t vk;
    std::uint8_t model;
    bool srgb;
    std::uint8_t width, height, bytes;
    std::uint8_t samples;
};

std::vector<Expected> expected_formats() {
    std::vector<Expected> all = {
        {0x83F0, 131, 128, false, 4, 4, 8, 1},  {0x8C4C, 132, 128, true, 4, 4, 8, 1},
        {0x83F1, 133, 128, false, 4, 4, 8, 1},  {0x8C4D, 134, 128, true, 4, 4, 8, 1},
        {0x83F3, 137, 130, false, 4, 4, 16, 2}, {0x8C4F, 138, 130, true, 4, 4, 16, 2},
        {0x8DBB, 139, 131, false, 4, 4, 8, 1},  {0x8DBD, 141, 132, false, 4, 4, 16, 2},
        {0x8E8C, 145, 134, false, 4, 4, 16, 1}, {0x8E8D, 146, 134, true, 4, 4, 16, 1},
    };
    const std::uint8_t footprints[14][2] = {{4, 4},  {5, 4},   {5, 5},   {6, 5},  {6, 6},
                                            {8, 5},  {8, 6},   {8, 8},   {10, 5}, {10, 6},
                                            {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    for (std::uint32_t n = 0; n < 14; ++n) {
        all.push_back(
            {0x93B0 + n, 157 + 2 * n, 162, false, footprints[n][0], footprints[n][1], 16, 1});
        all.push_back(
            {0x93D0 + n, 158 + 2 * n, 162, true, footprints[n][0], footprints[n][1], 16, 1});
    }
    return all;
}

TEST(Ktx2FormatTable, EveryGlCodeHasItsVkFormatAndDescriptor) {
    const std::vector<Expected> all = expected_formats();
    std::size_t count = 0;
    bimg::ktx2AllFormats(count);
    EXPECT_EQ(count, all.size()) << "an entry without an expectation here";
    for (const Expected& e : all) {
        SCOPED_TRACE(e.gl);
        const bimg::Ktx2Format* format = bimg::ktx2FindByGl(e.gl);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(bimg::ktx2FindByVk(e.vk), format);
        EXPECT_EQ(format->vkFormat, e.vk);
        Bytes dfd(bimg::k_dfd_max_bytes);
        const std::size_t length = bimg::ktx2WriteDescriptor(*format, dfd.data(), dfd.size());
        ASSERT_EQ(length, 28u + 16u * e.samples);
        dfd.resize(length);
        EXPECT_EQ(word_at(dfd, 0), length);                   // dfdTotalSize
        EXPECT_EQ(word_at(dfd, 4), 0u);                       // Khronos, basic block
        EXPECT_EQ(word_at(dfd, 8), 2u | (length - 4) << 16);  // version 1.3, block size
        EXPECT_EQ(dfd[12], e.model);
        EXPECT_EQ(dfd[13], 1);               // BT.709
        EXPECT_EQ(dfd[14], e.srgb ? 2 : 1);  // sRGB or linear
        EXPECT_EQ(dfd[15], 0);               // straight alpha
        EXPECT_EQ(word_at(dfd, 16), std::uint32_t(e.width - 1) | std::uint32_t(e.height - 1) << 8);
        EXPECT_EQ(word_at(dfd, 20), e.bytes);  // bytesPlane0
        EXPECT_EQ(word_at(dfd, 24), 0u);
        // The samples cover the block's bits once, in order, as unsigned normalised data.
        std::uint32_t next_bit = 0;
        for (std::size_t s = 0; s < e.samples; ++s) {
            const std::size_t at = 28 + 16 * s;
            EXPECT_EQ(word_at(dfd, at) & 0xFFFF, next_bit);
            next_bit += ((word_at(dfd, at) >> 16) & 0xFF) + 1;
            EXPECT_EQ(word_at(dfd, at + 4), 0u);
            EXPECT_EQ(word_at(dfd, at + 8), 0u);
            EXPECT_EQ(word_at(dfd, at + 12), 0xFFFFFFFFu);
        }
        EXPECT_EQ(next_bit, 8u * e.bytes);
    }
}

// Channels are where the models differ; pinned for the two-sample formats and BC1's alpha.
TEST(Ktx2FormatTable, SampleChannelsFollowTheColourModels) {
    struct Channels {
        std::uint32_t gl;
        std::uint8_t first, second;
    };
    const Channels cases[] = {
        {0x83F0, 0x00, 0}, {0x83F1, 0x01, 0},    {0x83F3, 0x0F, 0x00}, {0x8C4F, 0x1F, 0x00},
        {0x8DBB, 0x00, 0}, {0x8DBD, 0x00, 0x01}, {0x8E8D, 0x00, 0},    {0x93DD, 0x00, 0},
    };
    for (const Channels& c : cases) {
        SCOPED_TRACE(c.gl);
        const bimg::Ktx2Format* format = bimg::ktx2FindByGl(c.gl);
        ASSERT_NE(format, nullptr);
        Bytes dfd(bimg::k_dfd_max_bytes);
        const std::size_t length = bimg::ktx2WriteDescriptor(*format, dfd.data(), dfd.size());
        EXPECT_EQ(dfd[28 + 3], c.first);
        if (length > 44) {
            EXPECT_EQ(dfd[44 + 3], c.second);
        }
    }
}

// The layer's formats that KTX 1 can carry: each of them must come out as KTX 2.0 as well.
std::vector<bimg::TextureFormat::Enum> written_formats() {
    std::vector<bimg::TextureFormat::Enum> formats;
    for (int code = 0; code < 128; ++code) {
        const auto format = static_cast<bimg::TextureFormat::Enum>(code);
        if (bimg::detail::find_ktx_format(format) != nullptr) {
            formats.push_back(format);
        }
    }
    return formats;
}

Bytes payload_for(const bimg::detail::BlockInfo& blocks, std::uint32_t w, std::uint32_t h,
                  std::uint32_t levels, std::vector<std::uint64_t>& level_bytes) {
    Bytes data;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint64_t bytes = bimg::detail::slice_bytes(
            blocks, bimg::detail::mip_side(w, level), bimg::detail::mip_side(h, level));
        level_bytes.push_back(bytes);
        for (std::uint64_t i = 0; i < bytes; ++i) {
            // Runs of repeats so that Zstandard has something to find.
            data.push_back(static_cast<std::uint8_t>((i / 24) * 37 + level));
        }
    }
    return data;
}

std::string key_value_bytes() {
    std::string kv;
    const auto entry = [&kv](const std::string& key, const std::string& value) {
        const std::uint32_t length = static_cast<std::uint32_t>(key.size() + value.size() + 2);
        for (int shift = 0; shift < 32; shift += 8) {
            kv += static_cast<char>(length >> shift);
        }
        kv += key;
        kv += '\0';
        kv += value;
        kv += '\0';
        kv.resize((kv.size() + 3) & ~std::size_t{3}, '\0');
    };
    entry("KTXorientation", "rd");
    entry("KTXwriter", "writer 1.2.3");
    return kv;
}

TEST(Ktx2Writer, EveryFormatColourSpaceLevelCountAndOddSize) {
    const std::uint32_t sizes[][2] = {{1, 1}, {5, 3}, {13, 7}, {64, 64}, {3, 17}};
    const std::vector<bimg::TextureFormat::Enum> formats = written_formats();
    ASSERT_FALSE(formats.empty());
    for (const bimg::TextureFormat::Enum format : formats) {
        const bimg::detail::BlockInfo& blocks = *bimg::detail::find_block_info(format);
        const bimg::detail::KtxFormat& gl = *bimg::detail::find_ktx_format(format);
        for (const bool srgb : {false, true}) {
            if (srgb && gl.srgb_internal_format == 0) {
                // BC4 and BC5 have no sRGB form: refused, nothing written.
                VectorSink sink;
                bx::Error err;
                const Bytes data(64, 0);
                bimg::imageWriteKtx2(&sink, format, 4, 4, 1, true, data.data(),
                                     bimg::Ktx2Options{}, &err);
                EXPECT_FALSE(err.isOk()) << "format " << format;
                EXPECT_TRUE(sink.file.empty()) << "format " << format;
                continue;
            }
            const bimg::Ktx2Format* vk =
                bimg::ktx2FindByGl(srgb ? gl.srgb_internal_format : gl.internal_format);
            ASSERT_NE(vk, nullptr) << "format " << format << " has no KTX 2.0 entry";
            for (const auto& size : sizes) {
                for (const bool chain : {false, true}) {
                    for (const std::uint32_t zstd : {0u, 19u}) {
                        const std::uint32_t w = size[0], h = size[1];
                        std::uint32_t levels = 1;
                        if (chain) {
                            for (std::uint32_t s = w > h ? w : h; s > 1; s >>= 1) ++levels;
                        }
                        SCOPED_TRACE(std::to_string(format) + (srgb ? " srgb " : " linear ") +
                                     std::to_string(w) + "x" + std::to_string(h) + " levels " +
                                     std::to_string(levels) + " zstd " + std::to_string(zstd));
                        std::vector<std::uint64_t> level_bytes;
                        const Bytes data = payload_for(blocks, w, h, levels, level_bytes);

                        VectorSink sink;
                        bimg::Ktx2Options options;
                        options.zstdLevel = zstd;
                        options.writerName = "writer 1.2.3";
                        bx::Error err;
                        const std::int32_t written = bimg::imageWriteKtx2(
                            &sink, format, w, h, static_cast<std::uint8_t>(levels), srgb,
                            data.data(), options, &err);
                        ASSERT_TRUE(err.isOk()) << err.message();
                        const Bytes& file = sink.file;
                        ASSERT_EQ(static_cast<std::size_t>(written), file.size());

                        // Identifier, header words, index.
                        const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                             0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
                        ASSERT_GE(file.size(), 80u);
                        EXPECT_TRUE(std::equal(identifier, identifier + 12, file.begin()));
                        const std::uint32_t header[9] = {
                            vk->vkFormat, 1, w, h, 0, 0, 1, levels, zstd != 0 ? 2u : 0u};
                        for (std::size_t i = 0; i < 9; ++i) {
                            EXPECT_EQ(word_at(file, 12 + 4 * i), header[i]) << "word " << i;
                        }
                        const std::uint32_t dfd_offset = 80 + 24 * levels;
                        const std::uint32_t dfd_length = 28 + 16 * vk->sampleCount;
                        const std::string kv = key_value_bytes();
                        EXPECT_EQ(word_at(file, 48), dfd_offset);
                        EXPECT_EQ(word_at(file, 52), dfd_length);
                        EXPECT_EQ(word_at(file, 56), dfd_offset + dfd_length);
                        EXPECT_EQ(word_at(file, 60), kv.size());
                        EXPECT_EQ(long_at(file, 64), 0u);
                        EXPECT_EQ(long_at(file, 72), 0u);

                        // Descriptor and key/value data, byte for byte.
                        Bytes dfd(bimg::k_dfd_max_bytes);
                        dfd.resize(bimg::ktx2WriteDescriptor(*vk, dfd.data(), dfd.size()));
                        ASSERT_GE(file.size(), dfd_offset + dfd_length + kv.size());
                        EXPECT_EQ(Bytes(file.begin() + dfd_offset,
                                        file.begin() + dfd_offset + dfd_length),
                                  dfd);
                        EXPECT_EQ(std::string(file.begin() + dfd_offset + dfd_length,
                                              file.begin() + dfd_offset + dfd_length +
                                                  static_cast<long>(kv.size())),
                                  kv);

                        // Levels: smallest first, aligned or packed, ending the file, each
                        // holding the KTX 1 payload's blocks for that level.
                        const std::uint64_t alignment =
                            zstd != 0
                                ? 1
                                : (vk->blockBytes % 4 == 0 ? vk->blockBytes : 4 * vk->blockBytes);
                        std::uint64_t expected_offset = dfd_offset + dfd_length + kv.size();
                        std::uint64_t source = data.size();
                        for (std::uint32_t level = levels; level-- > 0;) {
                            SCOPED_TRACE("level " + std::to_string(level));
                            const std::size_t entry = 80 + 24 * level;
                            const std::uint64_t offset = long_at(file, entry);
                            const std::uint64_t length = long_at(file, entry + 8);
                            EXPECT_EQ(long_at(file, entry + 16), level_bytes[level]);
                            expected_offset =
                                (expected_offset + alignment - 1) / alignment * alignment;
                            EXPECT_EQ(offset, expected_offset);
                            ASSERT_LE(offset + length, file.size());
                            source -= level_bytes[level];
                            const Bytes blocks_in_ktx1(
                                data.begin() + static_cast<long>(source),
                                data.begin() + static_cast<long>(source + level_bytes[level]));
                            Bytes stored(file.begin() + static_cast<long>(offset),
                                         file.begin() + static_cast<long>(offset + length));
                            if (zstd != 0) {
                                Bytes inflated(level_bytes[level]);
                                const std::size_t made = ZSTD_decompress(
                                    inflated.data(), inflated.size(), stored.data(), stored.size());
                                ASSERT_EQ(made, inflated.size());
                                stored = inflated;
                            } else {
                                EXPECT_EQ(length, level_bytes[level]);
                            }
                            EXPECT_EQ(stored, blocks_in_ktx1);
                            expected_offset = offset + length;
                        }
                        EXPECT_EQ(expected_offset, file.size());
                    }
                }
            }
        }
    }
}

TEST(Ktx2Writer, RefusesWhatItCannotWriteAndWritesNothing) {
    const Bytes data(4096, 1);
    struct Refusal {
        const char* name;
        bimg::TextureFormat::Enum format;
        std::uint32_t width, height, levels, zstd;
    };
    const Refusal refusals[] = {
        {"rgba8", bimg::TextureFormat::RGBA8, 4, 4, 1, 0},
        {"zstd_23", bimg::TextureFormat::BC7, 4, 4, 1, 23},
        {"zero_width", bimg::TextureFormat::BC7, 0, 4, 1, 0},
        {"levels_beyond_chain", bimg::TextureFormat::BC7, 4, 4, 4, 0},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        VectorSink sink;
        bimg::Ktx2Options options;
        options.zstdLevel = r.zstd;
        bx::Error err;
        EXPECT_EQ(bimg::imageWriteKtx2(&sink, r.format, r.width, r.height,
                                       static_cast<std::uint8_t>(r.levels), false, data.data(),
                                       options, &err),
                  0);
        EXPECT_FALSE(err.isOk());
        EXPECT_EQ(err.code(), bimg::k_error_code);
        EXPECT_TRUE(sink.file.empty());
    }
}

}  // namespace
