// The ASTC 4x4 adaptor: quality mapping, and each failure recorded with its message while the
// encoder context is still freed (LeakSanitizer checks the latter in the sanitizer build).
#include "encode/astc_encode.h"

#include <bimg/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tarnwick_testing/picture.h"

namespace {

TEST(AstcEncode, QualityPresets) {
    struct Case {
        bimg::Quality::Enum quality;
        float expected;
    };
    const Case cases[] = {{bimg::Quality::Fastest, 10.0f},
                          {bimg::Quality::Default, 60.0f},
                          {bimg::Quality::Highest, 98.0f},
                          {static_cast<bimg::Quality::Enum>(3), 60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        EXPECT_EQ(bimg::detail::astc_quality(c.quality), c.expected);
    }
}

TEST(AstcEncode, FailuresCarryTheirMessage) {
    struct Case {
        const char* name;
        float quality;
        std::size_t dst_size;
        const char* message;
    };
    // 6 x 5 texels take 2 x 2 blocks of 16 bytes.
    const Case cases[] = {
        {"quality below range", -1.0f, 64, "Unable to initialize astc config!"},
        {"quality above range", 101.0f, 64, "Unable to initialize astc config!"},
        {"destination one block short", 60.0f, 48, "Unable to compress astc image!"},
        {"no destination room", 10.0f, 0, "Unable to compress astc image!"},
    };
    const std::vector<std::uint8_t> pixels =
        tarnwick::testkit::generate_picture(tarnwick::testkit::Generated::NoisyRamps, 6, 5).texels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> dst(64);
        bx::Error err;
        EXPECT_FALSE(bimg::detail::astc_encode_rgba8(dst.data(), c.dst_size, pixels.data(), 6, 5,
                                                     c.quality, bimg::EncodeOptions{}, err));
        EXPECT_EQ(err.code(), bimg::k_error_code);
        EXPECT_STREQ(err.message(), c.message);
    }

    // An earlier error stays the one recorded.
    std::vector<std::uint8_t> dst(64);
    bx::Error err;
    err.setError(5, "earlier");
    EXPECT_FALSE(
        bimg::detail::astc_encode_rgba8(dst.data(), 16, pixels.data(), 6, 5, 60.0f,
                                        bimg::EncodeOptions{}, err));
    EXPECT_EQ(err.code(), 5u);
    EXPECT_STREQ(err.message(), "earlier");
}

// Band sizes: a small first band that still gives each worker one of the encoder's tasks (a short
// level whole), then bands that take about k_astc_band_seconds at the rate measured so far, never
// empty, never past the level, and no short remainder left behind.
TEST(AstcEncode, BandRows) {
    struct Case {
        const char* name;
        std::uint32_t rows_left;
        std::uint32_t across;
        std::uint32_t level_rows;
        std::uint64_t blocks_done;
        double elapsed;
        std::uint32_t workers;
        std::uint32_t expected;
    };
    const double half = bimg::detail::k_astc_band_seconds / 2;
    const Case cases[] = {
        {"first band: 1/32 of the rows, rounded up", 540, 960, 540, 0, 0.0, 1, 17},
        {"first band of a one-row level", 1, 960, 1, 0, 0.0, 1, 1},
        {"first band of a short level: all of it", 10, 3, 10, 0, 0.0, 1, 10},
        {"first band: at most 8 tasks a worker is one band", 32, 32, 32, 0, 0.0, 15, 32},
        {"first band: more is cut", 61, 32, 61, 0, 0.0, 15, 7},
        {"first band: one task for each worker, whole rows", 100, 37, 100, 0, 0.0, 15, 6},
        {"first band: a wide level's 1/32 already does", 540, 960, 540, 0, 0.0, 15, 17},
        {"two band times of rows at the measured rate", 500, 100, 540, 100 * 40, half, 1, 80},
        {"a fraction of a row rounds up", 500, 100, 540, 4050, half * 100, 1, 1},
        {"very slow: still one row", 500, 100, 540, 1, 1000.0, 1, 1},
        {"remainder under half a band joins it", 100, 100, 540, 100 * 35, half, 1, 100},
        {"remainder of half a band stays", 105, 100, 540, 100 * 35, half, 1, 70},
        {"the rate covers the rest", 50, 100, 540, 100 * 40, half, 1, 50},
        {"no time measured: the rest", 50, 100, 540, 100, 0.0, 1, 50},
        {"nothing left", 0, 100, 540, 100, 1.0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bimg::detail::astc_band_rows(c.rows_left, c.across, c.level_rows, c.blocks_done,
                                               c.elapsed, c.workers),
                  c.expected);
    }
}

// The picture is read in place: the caller's pixels are never written.
TEST(AstcEncode, LeavesThePixelsAlone) {
    const std::vector<std::uint8_t> pixels =
        tarnwick::testkit::generate_picture(tarnwick::testkit::Generated::NoisyRamps, 9, 7).texels;
    const std::vector<std::uint8_t> before = pixels;
    std::vector<std::uint8_t> dst(16 * 3 * 2);
    bx::Error err;
    EXPECT_TRUE(bimg::imageEncode(nullptr, dst.data(), pixels.data(), bimg::TextureFormat::RGBA8,
                                  9, 7, 1, bimg::TextureFormat::ASTC4x4, bimg::Quality::Fastest,
                                  &err));
    EXPECT_TRUE(err.isOk());
    EXPECT_EQ(pixels, before);
}

}  // namespace
