// bimg::imageEncode dispatch: requests outside RGBA8 -> BC7 / ASTC 4x4 of one 2D image are
// refused with an error and leave the destination alone.
#include <bimg/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tarnwick_testing/picture.h"

namespace {

TEST(ImageEncode, RefusesUnsupportedRequests) {
    constexpr auto rgba8 = bimg::TextureFormat::RGBA8;
    constexpr auto bc7 = bimg::TextureFormat::BC7;
    constexpr auto astc = bimg::TextureFormat::ASTC4x4;
    struct Case {
        const char* name;
        bimg::TextureFormat::Enum src_format;
        bimg::TextureFormat::Enum dst_format;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t depth;
        bool null_dst;
        bool null_src;
    };
    const Case cases[] = {
        {"bc7 source", bc7, astc, 4, 4, 1, false, false},
        {"rgba8 destination", rgba8, rgba8, 4, 4, 1, false, false},
        {"unknown destination", rgba8, static_cast<bimg::TextureFormat::Enum>(5), 4, 4, 1, false,
         false},
        {"depth 0", rgba8, bc7, 4, 4, 0, false, false},
        {"depth 2", rgba8, astc, 4, 4, 2, false, false},
        {"width 0", rgba8, bc7, 0, 4, 1, false, false},
        {"height 0", rgba8, astc, 4, 0, 1, false, false},
        {"null destination", rgba8, bc7, 4, 4, 1, true, false},
        {"null source", rgba8, astc, 4, 4, 1, false, true},
    };
    const std::vector<std::uint8_t> pixels =
        tarnwick::testkit::generate_picture(tarnwick::testkit::Generated::NoisyRamps, 4, 4).texels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> dst(16, 0xCD);
        bx::Error err;
        EXPECT_FALSE(bimg::imageEncode(nullptr, c.null_dst ? nullptr : dst.data(),
                                       c.null_src ? nullptr : pixels.data(), c.src_format,
                                       c.width, c.height, c.depth, c.dst_format,
                                       bimg::Quality::Default, &err));
        EXPECT_EQ(err.code(), bimg::k_error_code);
        EXPECT_STREQ(err.message(), "Unsupported texture encode!");
        EXPECT_EQ(dst, std::vector<std::uint8_t>(16, 0xCD));
    }
}

// Both encoders run with a null error record.
TEST(ImageEncode, NullErrorRecord) {
    const std::vector<std::uint8_t> pixels =
        tarnwick::testkit::generate_picture(tarnwick::testkit::Generated::NoisyRamps, 5, 5).texels;
    for (const auto format : {bimg::TextureFormat::BC7, bimg::TextureFormat::ASTC4x4}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<std::uint8_t> dst(64, 0xCD);
        EXPECT_TRUE(bimg::imageEncode(nullptr, dst.data(), pixels.data(),
                                      bimg::TextureFormat::RGBA8, 5, 5, 1, format,
                                      bimg::Quality::Fastest, nullptr));
        EXPECT_NE(dst, std::vector<std::uint8_t>(64, 0xCD));
    }
}

}  // namespace
