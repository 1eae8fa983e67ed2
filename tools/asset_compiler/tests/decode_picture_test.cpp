// The decode road that main() and the fuzz targets share, on bytes made in memory: the refusals
// from the header, the caps, and what the zeroed allocations make of a truncated file.

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion.h"
#include "tool_process.h"

namespace tarnwick::tools {
namespace {

DecodedPicture decode(const std::string& bytes, const DecodeLimits& limits = {}) {
    return decode_picture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                          limits);
}

std::string fixture(const char* name) {
    return testing::read_whole_file(std::string(TW_TEST_DATA_DIR) + "/" + name);
}

// An uncompressed 24-bit TGA (type 2, top-left origin) of width x height whose pixel data holds
// only the first `rows` rows, every byte 0x80.
std::string truncated_tga(int width, int height, int rows) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20;  // rows stored top first
    bytes.append(static_cast<std::size_t>(width * rows * 3), '\x80');
    return bytes;
}

TEST(DecodePicture, DecodesToRgbaWithTheFilesOwnChannelCount) {
    const DecodedPicture picture = decode(fixture("grey_5x3.png"));
    ASSERT_EQ(picture.status, DecodeStatus::Decoded) << picture.reason;
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 3);
    EXPECT_EQ(picture.channels, 1);
    ASSERT_TRUE(picture.pixels);
    const std::uint8_t* texel = picture.pixels.get() + 4 * (5 * 1 + 2);  // x 2, y 1
    const std::uint8_t grey = static_cast<std::uint8_t>(2 * 40 + 1 * 7);  // as the fixture script
    EXPECT_EQ(texel[0], grey);
    EXPECT_EQ(texel[1], grey);
    EXPECT_EQ(texel[2], grey);
    EXPECT_EQ(texel[3], 255);
}

// Rows a truncated file never delivered come out as zeros (alpha added by the conversion to
// four channels), not as whatever the heap held before.
TEST(DecodePicture, RowsMissingFromATruncatedFileAreZero) {
    const int width = 16;
    const int height = 8;
    const DecodedPicture picture = decode(truncated_tga(width, height, 3));
    ASSERT_EQ(picture.status, DecodeStatus::Decoded) << picture.reason;
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* texel = picture.pixels.get() + 4 * (y * width + x);
            const std::uint8_t expected = y < 3 ? 0x80 : 0x00;
            ASSERT_EQ(texel[0], expected) << "x " << x << " y " << y;
            ASSERT_EQ(texel[1], expected) << "x " << x << " y " << y;
            ASSERT_EQ(texel[2], expected) << "x " << x << " y " << y;
            ASSERT_EQ(texel[3], 255) << "x " << x << " y " << y;
        }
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
    void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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
