// The decode road that main() and the fuzz targets share, on bytes made in memory: the refusals
// from the header (files cut short included) and the caps.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion.h"
#include "header_guards.h"
#include "tarnwick_testing/tool_process.h"

namespace tarnwick::tools {
namespace {

DecodedPicture decode(const std::string& bytes, const DecodeLimits& limits = {}) {
    return decode_picture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                          limits);
}

std::string fixture(const char* name) {
    return testkit::read_whole_file(std::string(TW_TEST_DATA_DIR) + "/" + name);
}

std::string be16(std::uint32_t v) {
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// Complete little files of 16 x 8 texels in the formats whose length a header fixes or bounds.
constexpr int k_width = 16;
constexpr int k_height = 8;
constexpr std::size_t k_texels = k_width * k_height;

std::string tga(int image_type, const std::string& data) {
    std::string bytes(18, '\0');
    bytes[2] = static_cast<char>(image_type);
    bytes[12] = k_width;
    bytes[14] = k_height;
    bytes[16] = image_type == 2 ? 24 : 32;
    bytes[17] = 0x20;  // rows stored top first
    return bytes + data;
}

std::string psd(int compression, const std::string& data) {
    return "8BPS" + be16(1) + std::string(6, '\0') + be16(3) + be32(k_height) + be32(k_width) +
           be16(8) + be16(3) + be32(0) + be32(0) + be32(0) +
           be16(static_cast<std::uint32_t>(compression)) + data;
}

std::string psd_packbits() {
    std::string data;
    for (std::size_t row = 0; row < 3 * k_height; ++row) {
        data += be16(2);  // every row: one run
    }
    for (std::size_t row = 0; row < 3 * k_height; ++row) {
        data += std::string("\xF1\x60", 2);  // 257 - 0xF1 = 16 copies of 0x60
    }
    return psd(1, data);
}

std::string pic(int packet_type, const std::string& rows) {
    return std::string("\x53\x80\xF6\x34", 4) + std::string(84, '\0') + "PICT" + be16(k_width) +
           be16(k_height) + std::string(8, '\0') +
           std::string{'\0', 8, static_cast<char>(packet_type), '\xF0'} + rows;
}

std::string repeated(const std::string& part, std::size_t times) {
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes += part;
    }
    return bytes;
}

TEST(DecodePicture, DecodesToRgbaWithTheFilesOwnChannelCount) {
    const DecodedPicture picture = decode(fixture("grey_5x3.png"));
    ASSERT_EQ(picture.status, DecodeStatus::Decoded) << picture.reason;
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 3);
    EXPECT_EQ(picture.channels, 1);
    ASSERT_TRUE(picture.pixels);
    const std::uint8_t* texel = picture.pixels.get() + 4 * (5 * 1 + 2);   // x 2, y 1
    const std::uint8_t grey = static_cast<std::uint8_t>(2 * 40 + 1 * 7);  // as the fixture script
    EXPECT_EQ(texel[0], grey);
    EXPECT_EQ(texel[1], grey);
    EXPECT_EQ(texel[2], grey);
    EXPECT_EQ(texel[3], 255);
}

// A complete file decodes; the same file one byte short of the least its header's picture can be
// coded in is refused before the decoder allocates the picture (it would fill in the rest).
TEST(DecodePicture, FilesCutShortOfTheirHeaderAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"uncompressed TGA", tga(2, std::string(k_texels * 3, '\x40'))},
        {"run-length TGA", tga(10, std::string("\xFF\x10\x20\x30\xFF", 5))},
        {"BMP", fixture("rgb_7x4.bmp")},
        {"PPM", "P6\n16 8\n255\n" + std::string(k_texels * 3, '\x40')},
        {"PGM with a comment", "P5\n# made by hand\n16 8 255\n" + std::string(k_texels, '\x40')},
        {"uncompressed PSD", psd(0, std::string(k_texels * 3, '\x40'))},
        {"PackBits PSD", psd_packbits()},
        {"uncompressed PIC", pic(0, std::string(k_texels * 4, '\x40'))},
        {"pure run-length PIC", pic(1, repeated(std::string("\x10\x40\x40\x40\xFF", 5), k_height))},
        {"mixed run-length PIC",
         pic(2, repeated(std::string("\x8F\x40\x40\x40\xFF", 5), k_height))},
        {"baseline JPEG", fixture("rgb_8x8.jpg")},
        {"progressive JPEG", fixture("progressive_9x7.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        const std::uint64_t least = least_file_size(data, c.bytes.size());
        ASSERT_GT(least, 0u);
        EXPECT_LE(least, c.bytes.size());
        EXPECT_EQ(decode(c.bytes).status, DecodeStatus::Decoded) << decode(c.bytes).reason;

        const DecodedPicture cut = decode(c.bytes.substr(0, static_cast<std::size_t>(least - 1)));
        EXPECT_EQ(cut.status, DecodeStatus::Failed);
        EXPECT_STREQ(cut.reason, "file truncated");
        EXPECT_FALSE(cut.pixels);
    }
}

TEST(DecodePicture, RefusesFromTheHeaderWithAPlainReason) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"16-bit PGM", std::string("P5\n2 2\n65535\n") + std::string(8, '\x12'),
         "16-bit PNM is not supported"},
        {"16-bit PPM", std::string("P6\n1 1\n1000\n") + std::string(6, '\x01'),
         "16-bit PNM is not supported"},
        {"zero-width PPM", std::string("P6\n0 4\n255\n") + std::string(12, '\x01'),
         "zero width or height"},
        {"empty input", "", "unknown image type"},
        {"JPEG table of 510 codes", std::string("\xFF\xD8\xFF\xC4\x00\x13\x00\xFF\xFF", 9),
         "corrupt JPEG Huffman table"},
        {"PPM width beyond int", "P6\n9999999999 1\n255\n", "corrupt PNM header"},
        // PIC magic, "PICT" at 88, 16384 x 16383, then the file ends inside the header.
        {"PIC with a cut header",
         std::string("\x53\x80\xF6\x34", 4) + std::string(84, '\0') + "PICT" +
             std::string("\x40\x00\x3F\xFF\x00", 5),
         "corrupt PIC header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture picture = decode(c.bytes);
        EXPECT_EQ(picture.status, DecodeStatus::Failed);
        EXPECT_STREQ(picture.reason, c.reason);
        EXPECT_FALSE(picture.pixels);
    }
}

// 8-bit PNM and 16-bit PNG are fine: only the 16-bit PNM conversion is broken in the decoder.
TEST(DecodePicture, KeepsEightBitPnmAndSixteenBitPng) {
    const DecodedPicture ppm = decode(std::string("P6\n2 1\n255\n") + std::string(6, '\x40'));
    ASSERT_EQ(ppm.status, DecodeStatus::Decoded) << ppm.reason;
    EXPECT_EQ(ppm.pixels.get()[4], 0x40);
    const DecodedPicture png = decode(fixture("grey16_4x4.png"));
    EXPECT_EQ(png.status, DecodeStatus::Decoded) << png.reason;
}

TEST(DecodePicture, CallerCapsRefuseLargerPicturesBeforeDecoding) {
    const std::string picture = fixture("rgb_7x4.bmp");
    struct Case {
        std::uint32_t max_side;
        std::uint64_t max_texels;
        DecodeStatus status;
    };
    const Case cases[] = {
        {7, 28, DecodeStatus::Decoded},
        {6, 1000, DecodeStatus::BeyondLimits},
        {1000, 27, DecodeStatus::BeyondLimits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_side) + " / " + std::to_string(c.max_texels));
        DecodeLimits limits;
        limits.max_side = c.max_side;
        limits.max_texels = c.max_texels;
        const DecodedPicture result = decode(picture, limits);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(static_cast<bool>(result.pixels), c.status == DecodeStatus::Decoded);
        EXPECT_EQ(result.width, 7);
        EXPECT_EQ(result.height, 4);
        EXPECT_EQ(result.channels, 3);
    }

    DecodeLimits small_input;
    small_input.max_input_bytes = picture.size() - 1;
    EXPECT_STREQ(decode(picture, small_input).reason, "file too large");
}

// 2 GiB of address space that is never touched: the length alone must refuse it.
TEST(DecodePicture, RefusesTwoGibibytesWithoutReadingThem) {
    const std::size_t size = std::size_t{1} << 31;
    void* region =
        mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    const DecodedPicture picture =
        decode_picture(static_cast<const std::uint8_t*>(region), size, DecodeLimits{});
    EXPECT_EQ(picture.status, DecodeStatus::Failed);
    EXPECT_STREQ(picture.reason, "file too large");
    munmap(region, size);
}

TEST(EncodePicture, EncodesThenReleasesThePixels) {
    DecodedPicture picture = decode(fixture("rgba_6x5.png"));
    ASSERT_EQ(picture.status, DecodeStatus::Decoded);
    std::vector<std::uint8_t> output;
    EXPECT_TRUE(encode_picture(picture, CompressFormat::BC7, EncodeQuality::Fastest, output));
    EXPECT_EQ(output.size(), 68u + 16u * 2u * 2u);
    EXPECT_FALSE(picture.pixels);
}

TEST(EncodePicture, RefusesAPictureWithoutPixels) {
    DecodedPicture refused = decode(std::string("P5\n2 2\n65535\n") + std::string(8, '\0'));
    std::vector<std::uint8_t> output = {1, 2, 3};
    EXPECT_FALSE(encode_picture(refused, CompressFormat::ASTC4x4, EncodeQuality::Default, output));
    EXPECT_EQ(output, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tarnwick::tools
