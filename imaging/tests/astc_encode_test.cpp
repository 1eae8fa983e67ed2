// The ASTC 4x4 adaptor: quality mapping, and each failure recorded with its message while the
// encoder context is still freed (LeakSanitizer checks the latter in the sanitizer build).
#include "astc_encode.h"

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
