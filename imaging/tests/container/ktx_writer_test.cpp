// bimg::imageWriteKtx: the KTX 1 header words, the imageSize words and the payload order for
// each texture shape, and how writer errors stop the file.
#include <bimg/bimg.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "container/ktx_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends everything; after `fail_after` accepted writes it records an error and refuses.
class RecordingWriter : public bx::WriterI {
public:
    explicit RecordingWriter(int fail_after = -1) : m_fail_after(fail_after) {}

    std::int32_t write(const void* data, std::int32_t size, bx::Error* err) override {
        if (m_fail_after >= 0 && m_writes >= m_fail_after) {
            err->setError(0x1234, "sink full");
            return 0;
        }
        ++m_writes;
        sizes.push_back(size);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        file.insert(file.end(), bytes, bytes + size);
        return size;
    }

    Bytes file;
    std::vector<std::int32_t> sizes;

private:
    int m_fail_after;
    int m_writes = 0;
};

std::uint32_t word_at(const Bytes& file, std::size_t offset) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) {
        word = word << 8 | file[offset + static_cast<std::size_t>(i)];
    }
    return word;
}

Bytes pattern(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return data;
}

struct ShapeCase {
    const char* name;
    bimg::TextureFormat::Enum format;
    bool srgb;
    bool cube_map;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;
    std::uint8_t mips;
    std::uint32_t layers;
    // Expected header words 7..12 (glInternalFormat, then pixelWidth..numberOfMipmapLevels
    // less the sizes) and the imageSize word and byte count of each level.
    std::uint32_t internal_format;
    std::uint32_t pixel_depth;
    std::uint32_t array_elements;
    std::uint32_t faces;
    std::vector<std::uint32_t> image_sizes;
    std::vector<std::uint32_t> level_bytes;
};

TEST(ImageWriteKtx, Shapes) {
    constexpr auto bc7 = bimg::TextureFormat::BC7;
    constexpr auto astc = bimg::TextureFormat::ASTC4x4;
    const ShapeCase cases[] = {
        {"bc7 2d", bc7, false, false, 5, 3, 1, 1, 1, 0x8E8C, 0, 0, 1, {32}, {32}},
        {"astc 2d", astc, false, false, 5, 3, 1, 1, 1, 0x93B0, 0, 0, 1, {32}, {32}},
        {"bc7 srgb", bc7, true, false, 4, 4, 1, 1, 1, 0x8E8D, 0, 0, 1, {16}, {16}},
        {"astc srgb", astc, true, false, 4, 4, 1, 1, 1, 0x93D0, 0, 0, 1, {16}, {16}},
        {"depth and layers 0 count as 1", bc7, false, false, 4, 4, 0, 1, 0, 0x8E8C, 0, 0, 1,
         {16}, {16}},
        {"3d", astc, false, false, 4, 8, 3, 1, 1, 0x93B0, 3, 0, 1, {96}, {96}},
        {"array", bc7, false, false, 5, 3, 1, 1, 2, 0x8E8C, 0, 2, 1, {64}, {64}},
        // A cube map that is not an array gives the size of one face.
        {"cube", bc7, false, true, 4, 4, 1, 1, 1, 0x8E8C, 0, 0, 6, {16}, {96}},
        {"cube array", astc, false, true, 4, 4, 1, 1, 2, 0x93B0, 0, 2, 6, {192}, {192}},
        {"mips", bc7, false, false, 8, 8, 1, 4, 1, 0x8E8C, 0, 0, 1, {64, 16, 16, 16},
         {64, 16, 16, 16}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t total_data = 0;
        for (const std::uint32_t bytes : c.level_bytes) {
            total_data += bytes;
        }
        const Bytes data = pattern(total_data);
        RecordingWriter writer;
        bx::Error err;
        const std::int32_t written =
            bimg::imageWriteKtx(&writer, c.format, c.cube_map, c.width, c.height, c.depth,
                                c.mips, c.layers, c.srgb, data.data(), &err);
        ASSERT_TRUE(err.isOk());
        const std::size_t expected_size = 64 + 4 * c.level_bytes.size() + total_data;
        ASSERT_EQ(writer.file.size(), expected_size);
        EXPECT_EQ(written, static_cast<std::int32_t>(expected_size));

        const std::uint32_t words[13] = {0x04030201,     0,       1,        0,
                                         c.internal_format, 0x1908, c.width, c.height,
                                         c.pixel_depth, c.array_elements, c.faces,
                                         c.mips > 0 ? c.mips : 1u, 0};
        for (std::size_t i = 0; i < 13; ++i) {
            EXPECT_EQ(word_at(writer.file, 12 + 4 * i), words[i]) << "word " << i;
        }
        // Each level: its imageSize word, then its bytes in the order they came.
        std::size_t at = 64;
        std::size_t from = 0;
        for (std::size_t level = 0; level < c.level_bytes.size(); ++level) {
            EXPECT_EQ(word_at(writer.file, at), c.image_sizes[level]) << "level " << level;
            at += 4;
            EXPECT_EQ(std::memcmp(writer.file.data() + at, data.data() + from,
                                  c.level_bytes[level]),
                      0);
            at += c.level_bytes[level];
            from += c.level_bytes[level];
        }
    }
}

// Formats without a KTX code here (or without an sRGB one, when asked for it), and levels whose
// size a 32-bit imageSize cannot hold, are refused before anything is written.
TEST(ImageWriteKtx, RefusesWithoutWriting) {
    struct Case {
        const char* name;
        bimg::TextureFormat::Enum format;
        std::uint32_t width;
        std::uint32_t height;
        const char* message;
        bool srgb = false;
    };
    const Case cases[] = {
        {"rgba8", bimg::TextureFormat::RGBA8, 4, 4, "Unsupported KTX format!"},
        {"unknown", static_cast<bimg::TextureFormat::Enum>(40), 4, 4, "Unsupported KTX format!"},
        {"4 GiB level", bimg::TextureFormat::BC7, 70000, 70000, "KTX image size exceeds 32 bits!"},
        {"bc4 srgb", bimg::TextureFormat::BC4, 4, 4, "Unsupported KTX format!", true},
        {"bc5 srgb", bimg::TextureFormat::BC5, 4, 4, "Unsupported KTX format!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWriter writer;
        bx::Error err;
        EXPECT_EQ(bimg::imageWriteKtx(&writer, c.format, false, c.width, c.height, 1, 1, 1, c.srgb,
                                      nullptr, &err),
                  0);
        EXPECT_EQ(err.code(), bimg::k_error_code);
        EXPECT_STREQ(err.message(), c.message);
        EXPECT_TRUE(writer.file.empty());
    }
}

// Once the record holds an error after the header, nothing more is written; a writer that
// fails mid-file stops it at once. The first error stays.
TEST(ImageWriteKtx, StopsOnWriterError) {
    const Bytes data = pattern(32);
    {
        RecordingWriter writer;
        bx::Error err;
        err.setError(0x99, "earlier");
        bimg::imageWriteKtx(&writer, bimg::TextureFormat::BC7, false, 5, 3, 1, 1, 1, false,
                            data.data(), &err);
        EXPECT_EQ(writer.file.size(), 64u);
        EXPECT_EQ(err.code(), 0x99u);
    }
    for (int fail_after = 0; fail_after < 3; ++fail_after) {
        SCOPED_TRACE(fail_after);
        RecordingWriter writer(fail_after);
        bx::Error err;
        const std::int32_t written = bimg::imageWriteKtx(
            &writer, bimg::TextureFormat::ASTC4x4, false, 5, 3, 1, 1, 1, false, data.data(),
            &err);
        EXPECT_EQ(err.code(), 0x1234u);
        EXPECT_EQ(writer.sizes.size(), static_cast<std::size_t>(fail_after));
        EXPECT_EQ(written, static_cast<std::int32_t>(writer.file.size()));
    }
    // A null record is allowed.
    RecordingWriter writer;
    bimg::imageWriteKtx(&writer, bimg::TextureFormat::BC7, false, 5, 3, 1, 1, 1, false,
                        data.data(), nullptr);
    EXPECT_EQ(writer.file.size(), 100u);
}

// Payloads go out in pieces no larger than the chunk, since a write's size is 32-bit.
TEST(ImageWriteKtx, ChunkedWrites) {
    const Bytes data = pattern(10);
    RecordingWriter writer;
    bx::Error err;
    EXPECT_EQ(bimg::detail::write_chunked(writer, data.data(), data.size(), 3, err), 10u);
    EXPECT_EQ(writer.sizes, (std::vector<std::int32_t>{3, 3, 3, 1}));
    EXPECT_EQ(writer.file, data);

    RecordingWriter failing(2);
    bx::Error failing_err;
    EXPECT_EQ(bimg::detail::write_chunked(failing, data.data(), data.size(), 4, failing_err), 8u);
    EXPECT_FALSE(failing_err.isOk());
}

}  // namespace
