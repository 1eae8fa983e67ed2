// encode_to_ktx end to end: the KTX 1 file byte for byte for both block formats, the block
// payload (decoded and compared with the source, or against astc-encoder's own output), the
// refusals, and the two adaptor classes VectorWriter and CrtAllocator.
#include "texture_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/payload_codecs.h"
#include "tarnwick_testing/picture.h"
#include "texture_encoder_io.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TW_TEST_UNDER_ASAN)
// CrtAllocator must see posix_memalign refuse a bad alignment or a huge size and return null;
// by default AddressSanitizer reports those requests as errors instead.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

// Counts operator new while armed, to show that refused pictures allocate nothing.
namespace {
std::atomic<bool> s_count_allocations{false};
std::atomic<int> s_allocation_count{0};

void* counted_new(std::size_t size) {
    if (s_count_allocations.load()) {
        s_allocation_count.fetch_add(1);
    }
    void* block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr) {
        std::abort();  // the tests never run out of memory; no exceptions in this project
    }
    return block;
}
}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace tarnwick::tools {
namespace {

using testkit::blocks_across;
using testkit::Bytes;

// Smooth colour ramps with a little noise; alpha 0 in the left third, a ramp in the middle third
// and 255 in the right third.
Bytes make_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    return testkit::generate_picture(testkit::Generated::AlphaThirds, width, height, seed).texels;
}

constexpr std::uint32_t k_bc7_internal_format = 0x8E8C;
constexpr std::uint32_t k_astc4x4_internal_format = 0x93B0;

std::uint32_t word_at(const Bytes& file, std::size_t offset) {
    return std::uint32_t{file[offset]} | std::uint32_t{file[offset + 1]} << 8 |
           std::uint32_t{file[offset + 2]} << 16 | std::uint32_t{file[offset + 3]} << 24;
}

Bytes encode(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
             CompressFormat format, EncodeQuality quality = EncodeQuality::Default) {
    Bytes file;
    EXPECT_TRUE(encode_to_ktx(pixels.data(), width, height, format, quality, file));
    return file;
}

Bytes payload_of(const Bytes& file) {
    return file.size() > 68 ? Bytes(file.begin() + 68, file.end()) : Bytes{};
}

Bytes solid_picture(std::uint32_t width, std::uint32_t height) {
    Bytes pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 40;
        pixels[i + 1] = 120;
        pixels[i + 2] = 200;
        pixels[i + 3] = 255;
    }
    return pixels;
}

// --- The file ------------------------------------------------------------------------------

struct FileCase {
    CompressFormat format;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t file_size;
};

class KtxFile : public ::testing::TestWithParam<FileCase> {};

// Every header word, the imageSize word and the exact length (nothing after the payload).
TEST_P(KtxFile, HeaderWordsAndSize) {
    const FileCase c = GetParam();
    // The content does not shape the layout; a solid picture keeps the large cases quick.
    const Bytes file = encode(solid_picture(c.width, c.height), c.width, c.height, c.format,
                              EncodeQuality::Fastest);
    ASSERT_EQ(file.size(), c.file_size);

    const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                         0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(file.data(), identifier, 12), 0);
    const std::uint32_t internal_format = c.format == CompressFormat::ASTC4x4
                                              ? k_astc4x4_internal_format
                                              : k_bc7_internal_format;
    const std::uint32_t words[14] = {0x04030201, 0,        1,        0, internal_format,
                                     0x1908,     c.width,  c.height, 0, 0,
                                     1,          1,        0,        static_cast<std::uint32_t>(
                                                               c.file_size - 68)};
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(word_at(file, 12 + 4 * i), words[i]) << "word " << i;
    }
    EXPECT_EQ(word_at(file, 64), 16 * blocks_across(c.width) * blocks_across(c.height));
}

INSTANTIATE_TEST_SUITE_P(
    FormatsAndSizes, KtxFile,
    ::testing::Values(FileCase{CompressFormat::BC7, 1, 1, 84},
                      FileCase{CompressFormat::BC7, 4, 4, 84},
                      FileCase{CompressFormat::BC7, 5, 3, 100},
                      FileCase{CompressFormat::BC7, 256, 256, 65604},
                      FileCase{CompressFormat::BC7, 1920, 1080, 2073668},
                      FileCase{CompressFormat::ASTC4x4, 1, 1, 84},
                      FileCase{CompressFormat::ASTC4x4, 4, 4, 84},
                      FileCase{CompressFormat::ASTC4x4, 5, 3, 100},
                      FileCase{CompressFormat::ASTC4x4, 256, 256, 65604},
                      FileCase{CompressFormat::ASTC4x4, 1920, 1080, 2073668}),
    [](const ::testing::TestParamInfo<FileCase>& case_info) {
        return std::string(case_info.param.format == CompressFormat::BC7 ? "Bc7_" : "Astc_") +
               std::to_string(case_info.param.width) + "x" + std::to_string(case_info.param.height);
    });

// The 68 bytes before the payload of a 5 x 3 picture, as KTX 1 lays them out.
TEST(KtxFileBytes, FiveByThreeHeader) {
    const Bytes expected_bc7 = {
        0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A,
        0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x8C, 0x8E, 0x00, 0x00, 0x08, 0x19, 0x00, 0x00,
        0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};
    Bytes expected_astc = expected_bc7;
    expected_astc[28] = 0xB0;
    expected_astc[29] = 0x93;

    const Bytes pixels = make_picture(5, 3);
    for (const CompressFormat format : {CompressFormat::BC7, CompressFormat::ASTC4x4}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Bytes file = encode(pixels, 5, 3, format);
        ASSERT_EQ(file.size(), 100u);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 68),
                  format == CompressFormat::BC7 ? expected_bc7 : expected_astc);
    }
}

// --- The payload ---------------------------------------------------------------------------

Bytes decode_payload(const Bytes& file, CompressFormat format, std::uint32_t width,
                     std::uint32_t height) {
    const Bytes payload = payload_of(file);
    if (format == CompressFormat::BC7) {
        return testkit::decode_bc7_payload(payload.data(), width, height);
    }
    return testkit::decode_astc_payload(payload.data(), payload.size(), width, height);
}

// An 8 x 8 picture of four solid quadrants: the payload's blocks must be, in order, top-left,
// top-right, bottom-left, bottom-right, so the top picture row is in the first block row.
TEST(KtxPayload, BlocksInGridOrderTopRowFirst) {
    const std::uint8_t colours[4][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
    Bytes pixels(8 * 8 * 4);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::memcpy(&pixels[(y * 8 + x) * 4], colours[(y / 4) * 2 + x / 4], 4);
        }
    }
    for (const CompressFormat format : {CompressFormat::BC7, CompressFormat::ASTC4x4}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Bytes payload = payload_of(encode(pixels, 8, 8, format));
        ASSERT_EQ(payload.size(), 64u);
        for (int block = 0; block < 4; ++block) {
            const Bytes one(payload.begin() + 16 * block, payload.begin() + 16 * block + 16);
            const Bytes texels = format == CompressFormat::BC7
                                     ? testkit::decode_bc7_payload(one.data(), 4, 4)
                                     : testkit::decode_astc_payload(one.data(), 16, 4, 4);
            ASSERT_EQ(texels.size(), 64u);
            for (int i = 0; i < 64; ++i) {
                EXPECT_NEAR(texels[i], colours[block][i % 4], 1) << "block " << block;
            }
        }
    }
}

// Alpha takes part in both encodings: fully transparent blocks stay transparent, opaque blocks
// stay opaque, and the whole picture decodes close to the source.
TEST(KtxPayload, AlphaKeptInBothFormats) {
    constexpr std::uint32_t width = 64;
    constexpr std::uint32_t height = 24;
    const Bytes pixels = make_picture(width, height, 7);
    for (const CompressFormat format : {CompressFormat::BC7, CompressFormat::ASTC4x4}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Bytes decoded = decode_payload(encode(pixels, width, height, format), format,
                                             width, height);
        ASSERT_EQ(decoded.size(), pixels.size());
        EXPECT_GT(testkit::psnr_rgba(pixels, decoded), 34.0);
        int worst_alpha = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t i = (std::size_t{y} * width + x) * 4 + 3;
                // Columns 0..19 lie in fully transparent blocks, 44..63 in opaque ones.
                if (x < 20) {
                    ASSERT_EQ(decoded[i], 0) << x << "," << y;
                } else if (x >= 44) {
                    ASSERT_EQ(decoded[i], 255) << x << "," << y;
                }
                const int diff = std::abs(int{decoded[i]} - int{pixels[i]});
                worst_alpha = diff > worst_alpha ? diff : worst_alpha;
            }
        }
        EXPECT_LE(worst_alpha, 12);
    }
}

// ASTC edge blocks repeat the last column and row: a picture gives the same blocks as the same
// picture padded to whole blocks with its last column and row.
TEST(KtxPayload, AstcEdgeBlocksRepeatLastColumnAndRow) {
    const std::uint32_t sizes[][2] = {{1, 1}, {5, 3}, {3, 6}, {13, 9}};
    for (const auto& size : sizes) {
        const std::uint32_t width = size[0];
        const std::uint32_t height = size[1];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Bytes pixels = make_picture(width, height, 3);
        const std::uint32_t padded_width = 4 * static_cast<std::uint32_t>(blocks_across(width));
        const std::uint32_t padded_height =
            4 * static_cast<std::uint32_t>(blocks_across(height));
        Bytes padded(std::size_t{padded_width} * padded_height * 4);
        for (std::uint32_t y = 0; y < padded_height; ++y) {
            for (std::uint32_t x = 0; x < padded_width; ++x) {
                const std::uint32_t sx = x < width ? x : width - 1;
                const std::uint32_t sy = y < height ? y : height - 1;
                std::memcpy(&padded[(std::size_t{y} * padded_width + x) * 4],
                            &pixels[(std::size_t{sy} * width + sx) * 4], 4);
            }
        }
        EXPECT_EQ(payload_of(encode(pixels, width, height, CompressFormat::ASTC4x4)),
                  payload_of(encode(padded, padded_width, padded_height,
                                    CompressFormat::ASTC4x4)));
    }
}

// Each EncodeQuality selects one astc-encoder preset; the payload is exactly what the library
// gives with the tool's settings at that quality. Unknown values take the default.
TEST(KtxPayload, AstcPayloadIsAstcEncoderOutputAtEachPreset) {
    struct Case {
        EncodeQuality quality;
        float astcenc_quality;
    };
    const Case cases[] = {{EncodeQuality::Fastest, 10.0f},
                          {EncodeQuality::Default, 60.0f},
                          {EncodeQuality::Highest, 98.0f},
                          {static_cast<EncodeQuality>(7), 60.0f}};
    constexpr std::uint32_t width = 21;
    constexpr std::uint32_t height = 14;
    const Bytes pixels = make_picture(width, height, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        const Bytes reference =
            testkit::astcenc_reference(pixels, width, height, c.astcenc_quality);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(payload_of(encode(pixels, width, height, CompressFormat::ASTC4x4, c.quality)),
                  reference);
    }
}

// BC7 has one setting: every quality, known or not, gives the same file.
TEST(KtxPayload, Bc7IgnoresQuality) {
    constexpr std::uint32_t width = 37;
    constexpr std::uint32_t height = 23;
    const Bytes pixels = make_picture(width, height, 5);
    const Bytes fastest = encode(pixels, width, height, CompressFormat::BC7,
                                 EncodeQuality::Fastest);
    ASSERT_EQ(fastest.size(), 68u + 16 * 10 * 6);
    for (const EncodeQuality quality :
         {EncodeQuality::Default, EncodeQuality::Highest, static_cast<EncodeQuality>(9)}) {
        SCOPED_TRACE(static_cast<int>(quality));
        EXPECT_EQ(encode(pixels, width, height, CompressFormat::BC7, quality), fastest);
    }
}

// A CompressFormat other than ASTC 4x4 encodes BC7.
TEST(KtxPayload, UnknownFormatValuesEncodeBc7) {
    const Bytes pixels = make_picture(9, 6);
    const Bytes bc7 = encode(pixels, 9, 6, CompressFormat::BC7);
    for (const int value : {19, 255}) {  // past ASTC12x12, the last format
        SCOPED_TRACE(value);
        EXPECT_EQ(encode(pixels, 9, 6, static_cast<CompressFormat>(value)), bc7);
    }
}

// A successful call replaces whatever the vector held and never lowers its capacity.
TEST(EncodeToKtx, OutputHoldsExactlyTheNewFile) {
    const Bytes pixels = make_picture(5, 3);
    for (const CompressFormat format : {CompressFormat::BC7, CompressFormat::ASTC4x4}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Bytes fresh = encode(pixels, 5, 3, format);

        Bytes output(1000, 0xEE);
        output.reserve(1 << 20);
        const std::size_t capacity = output.capacity();
        ASSERT_TRUE(encode_to_ktx(pixels.data(), 5, 3, format, EncodeQuality::Default, output));
        EXPECT_EQ(output, fresh);
        EXPECT_GE(output.capacity(), capacity);
    }
}

// --- Refusals ------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    bool null_pixels;
    std::uint32_t width;
    std::uint32_t height;
    CompressFormat format;
};

// Every refusal returns false before anything is allocated or read (the pixels are a 4-byte
// buffer whatever the size claims) and leaves the output's bytes and capacity as they were.
TEST(EncodeToKtx, RefusalsTouchNothing) {
    const RefusalCase cases[] = {
        {"null pixels", true, 4, 4, CompressFormat::BC7},
        {"null pixels astc", true, 4, 4, CompressFormat::ASTC4x4},
        {"width 0", false, 0, 4, CompressFormat::BC7},
        {"height 0", false, 4, 0, CompressFormat::ASTC4x4},
        {"width 65533", false, 65533, 1, CompressFormat::ASTC4x4},
        {"height 65533", false, 1, 65533, CompressFormat::BC7},
        {"width 2^32-1", false, 0xFFFFFFFFu, 1, CompressFormat::ASTC4x4},
        {"both 65536", false, 65536, 65536, CompressFormat::ASTC4x4},
        {"bc7 2^28 texels", false, 16384, 16384, CompressFormat::BC7},
        {"bc7 2^28 texels, wide", false, 65532, 4097, CompressFormat::BC7},
        {"unknown format counts as bc7", false, 16384, 16384, static_cast<CompressFormat>(19)},
        {"width 65533 bc1", false, 65533, 1, CompressFormat::BC1},
        {"height 65533 astc12x12", false, 1, 65533, CompressFormat::ASTC12x12},
    };
    const Bytes tiny(4, 0x55);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes output = {1, 2, 3};
        output.reserve(64);
        const std::size_t capacity = output.capacity();
        s_allocation_count.store(0);
        s_count_allocations.store(true);
        const bool ok = encode_to_ktx(c.null_pixels ? nullptr : tiny.data(), c.width, c.height,
                                      c.format, EncodeQuality::Default, output);
        s_count_allocations.store(false);
        EXPECT_FALSE(ok);
        EXPECT_EQ(s_allocation_count.load(), 0);
        EXPECT_EQ(output, (Bytes{1, 2, 3}));
        EXPECT_EQ(output.capacity(), capacity);
    }
}

TEST(EncodeToKtx, LimitsBoundaries) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        CompressFormat format;
        bool fits;
    };
    const Case cases[] = {
        {1, 1, CompressFormat::BC7, true},
        {65532, 1, CompressFormat::BC7, true},
        {1, 65532, CompressFormat::ASTC4x4, true},
        {65532, 65532, CompressFormat::ASTC4x4, true},
        {65533, 1, CompressFormat::ASTC4x4, false},
        {1, 65533, CompressFormat::BC7, false},
        {0, 1, CompressFormat::ASTC4x4, false},
        {16384, 16383, CompressFormat::BC7, true},   // 2^28 - 16384 texels
        {16384, 16384, CompressFormat::BC7, false},  // 2^28 texels
        {16384, 16384, CompressFormat::ASTC4x4, true},
        {16384, 16384, static_cast<CompressFormat>(200), false},
        // Only BC7 has a texel bound.
        {16384, 16384, CompressFormat::BC1, true},
        {65532, 65532, CompressFormat::BC5, true},
        {65532, 65532, CompressFormat::ASTC12x12, true},
        {65533, 4, CompressFormat::BC4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " format " +
                     std::to_string(static_cast<int>(c.format)));
        EXPECT_EQ(fits_encoder_limits(c.width, c.height, c.format), c.fits);
    }
}

// --- VectorWriter --------------------------------------------------------------------------

struct Step {
    enum Kind { Write, Seek } kind;
    Bytes data;           // Write: the bytes (size is data.size() unless size_override)
    std::int64_t offset;  // Seek: the offset; Write: the size passed when size_override
    int whence;           // Seek: the origin value
    std::int64_t result;  // what the call returns
    bool size_override;
};

Step write_bytes(Bytes data) {
    const auto n = static_cast<std::int64_t>(data.size());
    return {Step::Write, std::move(data), 0, 0, n, false};
}
Step write_size(std::int32_t size, std::int64_t result) {
    return {Step::Write, {}, size, 0, result, true};
}
Step seek(std::int64_t offset, int whence, std::int64_t result) {
    return {Step::Seek, {}, offset, whence, result, false};
}

struct WriterCase {
    const char* name;
    Bytes initial;
    std::vector<Step> steps;
    Bytes final_bytes;
};

TEST(VectorWriter, Scripts) {
    constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
    const WriterCase cases[] = {
        {"write into empty", {}, {write_bytes({1, 2, 3, 4}), seek(0, 1, 4)}, {1, 2, 3, 4}},
        {"seek past end leaves a zero gap",
         {1, 2, 3, 4},
         {seek(10, 0, 10), write_bytes({7, 8}), seek(0, 1, 12)},
         {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 7, 8}},
        {"seek below start clamps to 0",
         {1, 2, 3},
         {seek(2, 0, 2), seek(-100, 1, 0), write_bytes({9})},
         {9, 2, 3}},
        {"seek from end", Bytes(12, 5), {seek(-1, 2, 11), seek(-13, 2, 0)}, Bytes(12, 5)},
        {"unknown origin changes nothing",
         {1, 2},
         {seek(1, 0, 1), seek(50, 3, 1), seek(-5, 3, 1), write_bytes({6})},
         {1, 6}},
        {"empty write beyond the end grows to the position",
         {1},
         {seek(5, 0, 5), write_size(0, 0), seek(0, 1, 5)},
         {1, 0, 0, 0, 0}},
        {"overwrite inside does not grow",
         {1, 2, 3, 4, 5, 6},
         {seek(2, 0, 2), write_bytes({9, 9}), seek(0, 1, 4)},
         {1, 2, 9, 9, 5, 6}},
        {"negative size writes nothing", {1, 2}, {write_size(-3, 0), seek(0, 1, 0)}, {1, 2}},
        {"seek overflow saturates", {}, {seek(5, 0, 5), seek(k_max, 1, k_max)}, {}},
        {"seeks never change the vector",
         {4, 4},
         {seek(100, 0, 100), seek(-1, 2, 1), seek(0, 2, 2)},
         {4, 4}},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes target = c.initial;
        VectorWriter writer(target);
        bx::Error err;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.kind == Step::Write) {
                const auto size = step.size_override ? static_cast<std::int32_t>(step.offset)
                                                     : static_cast<std::int32_t>(step.data.size());
                EXPECT_EQ(writer.write(step.data.data(), size, &err), step.result);
            } else {
                EXPECT_EQ(writer.seek(step.offset, static_cast<bx::Whence::Enum>(step.whence)),
                          step.result);
            }
        }
        EXPECT_EQ(target, c.final_bytes);
        EXPECT_TRUE(err.isOk());
    }
}

// The error record is never touched, whatever it holds, and may be null.
TEST(VectorWriter, NeverTouchesTheErrorRecord) {
    Bytes target;
    VectorWriter writer(target);
    bx::Error failed;
    failed.setError(42, "earlier");
    const std::uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(writer.write(data, 3, &failed), 3);
    EXPECT_EQ(writer.write(data, 3, nullptr), 3);
    EXPECT_EQ(failed.code(), 42u);
    EXPECT_STREQ(failed.message(), "earlier");
    EXPECT_EQ(target, (Bytes{1, 2, 3, 1, 2, 3}));
}

// Through its WriterI and SeekerI bases, as the imaging layer sees it.
TEST(VectorWriter, WorksThroughBothInterfaces) {
    Bytes target;
    VectorWriter writer(target);
    bx::WriterI& as_writer = writer;
    bx::SeekerI& as_seeker = writer;
    const std::uint8_t data[2] = {5, 6};
    EXPECT_EQ(as_writer.write(data, 2, nullptr), 2);
    EXPECT_EQ(as_seeker.seek(-1, bx::Whence::Current), 1);
    EXPECT_EQ(as_writer.write(data, 1, nullptr), 1);
    EXPECT_EQ(target, (Bytes{5, 5}));
}

// --- CrtAllocator --------------------------------------------------------------------------

bool aligned_to(const void* block, std::size_t align) {
    return reinterpret_cast<std::uintptr_t>(block) % align == 0;
}

TEST(CrtAllocator, AllocatesAtLeastEightByteAligned) {
    struct Case {
        std::size_t align;
        std::size_t expected_align;
    };
    const Case cases[] = {{0, 8}, {1, 8}, {4, 8}, {8, 8}, {16, 16}, {64, 64}, {4096, 4096}};
    CrtAllocator allocator;
    for (const Case& c : cases) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE("align " + std::to_string(c.align) + " size " + std::to_string(size));
            void* block = allocator.realloc(nullptr, size, c.align, __FILE__, __LINE__);
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(aligned_to(block, c.expected_align));
            std::memset(block, 0xAB, size);  // the whole size is usable
            EXPECT_EQ(allocator.realloc(block, 0, c.align, __FILE__, __LINE__), nullptr);
        }
    }
}

TEST(CrtAllocator, NullResults) {
    CrtAllocator allocator;
    EXPECT_EQ(allocator.realloc(nullptr, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(allocator.realloc(nullptr, 0, 64, nullptr, 0), nullptr);
    // Alignments posix_memalign refuses: not a power of two.
    for (const std::size_t align : {std::size_t{12}, std::size_t{24}, std::size_t{100}}) {
        SCOPED_TRACE(align);
        EXPECT_EQ(allocator.realloc(nullptr, 16, align, nullptr, 0), nullptr);
    }
    EXPECT_EQ(allocator.realloc(nullptr, std::numeric_limits<std::size_t>::max() / 2, 8, nullptr,
                                0),
              nullptr);
}

// Resizing keeps the bytes both blocks can hold and honours the new alignment; a failed resize
// leaves the old block as it was.
TEST(CrtAllocator, ResizeKeepsContents) {
    struct Case {
        std::size_t from;
        std::size_t to;
        std::size_t align;
    };
    const Case cases[] = {{16, 64, 0}, {64, 16, 0}, {16, 64, 64}, {100, 100, 32}, {1, 4096, 8}};
    CrtAllocator allocator;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto* block = static_cast<std::uint8_t*>(allocator.realloc(nullptr, c.from, 0, nullptr, 0));
        ASSERT_NE(block, nullptr);
        for (std::size_t i = 0; i < c.from; ++i) {
            block[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        auto* resized = static_cast<std::uint8_t*>(allocator.realloc(block, c.to, c.align,
                                                                     nullptr, 0));
        ASSERT_NE(resized, nullptr);
        EXPECT_TRUE(aligned_to(resized, c.align > 8 ? c.align : 8));
        for (std::size_t i = 0; i < (c.from < c.to ? c.from : c.to); ++i) {
            ASSERT_EQ(resized[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
        }
        std::memset(resized, 0, c.to);
        allocator.realloc(resized, 0, 0, nullptr, 0);
    }

    auto* block = static_cast<std::uint8_t*>(allocator.realloc(nullptr, 16, 0, nullptr, 0));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x3C, 16);
    EXPECT_EQ(allocator.realloc(block, std::numeric_limits<std::size_t>::max() / 2, 0, nullptr, 0),
              nullptr);
    EXPECT_EQ(allocator.realloc(block, 64, 24, nullptr, 0), nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(block[i], 0x3C);
    }
    EXPECT_EQ(allocator.realloc(block, 0, 0, nullptr, 0), nullptr);
}

}  // namespace
}  // namespace tarnwick::tools
