// Whole sample pictures through the encoders: PSNR floors of the stored channels a little
// below the measured figures, golden hashes of the payloads (the same in every build and on
// every x86-64 CPU, SIMD or scalar lanes), and the alpha rules on whole pictures.
#include <bcn/bcn.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>

#include "tarnwick_testing/bcn_payload.h"
#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/picture.h"

namespace tarnwick::bcn {
namespace {

using testkit::Picture;

std::string sample_path(const char* file) { return std::string(TW_SAMPLES_DIR) + "/" + file; }

struct SampleCase {
    const char* file;
    BlockFormat format;
    Effort effort;
    double min_psnr;     // dB, over the channels the format stores
    std::uint64_t fnv1a;  // of the payload
    bool opaque_black = false;  // BC1 written for GL's RGB reading
};

constexpr const char* k_format_names[] = {"BC1", "BC3", "BC4", "BC5"};
constexpr const char* k_effort_names[] = {"Fastest", "Default", "Highest"};

void PrintTo(const SampleCase& c, std::ostream* out) {
    *out << c.file << " " << k_format_names[static_cast<int>(c.format)] << " "
         << k_effort_names[static_cast<int>(c.effort)] << (c.opaque_black ? " black" : "");
}

// Floors: measured figures less 0.05 dB. Hashes: any change to an encoder's output changes
// them; update them only together with a benchmark run that shows the new figures.
const SampleCase k_samples[] = {
#include "picture_golden.inc"
};

// BC1 RGB, BC3 RGBA, BC4 R, BC5 R and G.
int stored_channels(BlockFormat format) {
    switch (format) {
        case BlockFormat::BC1: return 3;
        case BlockFormat::BC3: return 4;
        case BlockFormat::BC4: return 1;
        case BlockFormat::BC5: return 2;
    }
    return 4;
}

class SamplePicture : public testing::TestWithParam<SampleCase> {};

TEST_P(SamplePicture, MeetsPsnrFloorWithGoldenPayload) {
    const SampleCase& c = GetParam();
    Picture pic;
    ASSERT_TRUE(testkit::load_picture(sample_path(c.file), pic)) << sample_path(c.file);
    BlockOptions options;
    options.effort = c.effort;
    options.opaque_black = c.opaque_black;
    const testkit::Bytes payload = testkit::encode_bcn_picture(pic, c.format, options);
    const testkit::Bytes decoded = testkit::decode_bcn_payload(
        c.format, Bc1Alpha::Opaque, payload.data(), payload.size(), pic.width, pic.height);
    ASSERT_FALSE(decoded.empty());
    const double db = testkit::psnr(
        testkit::measure_error(pic.texels.data(), decoded.data(), pic.texels.size() / 4), 0,
        stored_channels(c.format));
    const std::uint64_t hash = testkit::fnv1a(payload);
    char row[180];
    std::snprintf(row, sizeof row,
                  "    {\"%s\", BlockFormat::%s, Effort::%s, %.2f, 0x%016" PRIx64 "ull%s},",
                  c.file, k_format_names[static_cast<int>(c.format)],
                  k_effort_names[static_cast<int>(c.effort)], db - 0.05, hash,
                  c.opaque_black ? ", true" : "");
    EXPECT_GE(db, c.min_psnr) << row;
    EXPECT_EQ(hash, c.fnv1a) << row;
}

INSTANTIATE_TEST_SUITE_P(Bcn, SamplePicture, testing::ValuesIn(k_samples));

TEST(BcnPicture, OpaquePictureNeverReadsTransparentAndKeepsAlphaExact) {
    Picture pic;
    ASSERT_TRUE(testkit::load_picture(sample_path("cell.png"), pic));
    const BlockOptions options;
    const testkit::Bytes bc1 = testkit::encode_bcn_picture(pic, BlockFormat::BC1, options);
    const testkit::Bytes bc3 = testkit::encode_bcn_picture(pic, BlockFormat::BC3, options);
    const testkit::Bytes rgba1 = testkit::decode_bcn_payload(
        BlockFormat::BC1, Bc1Alpha::PunchThrough, bc1.data(), bc1.size(), pic.width, pic.height);
    const testkit::Bytes rgba3 = testkit::decode_bcn_payload(
        BlockFormat::BC3, Bc1Alpha::Opaque, bc3.data(), bc3.size(), pic.width, pic.height);
    ASSERT_EQ(rgba1.size(), pic.texels.size());
    ASSERT_EQ(rgba3.size(), pic.texels.size());
    for (std::size_t i = 3; i < pic.texels.size(); i += 4) {
        ASSERT_EQ(rgba1[i], 255) << "texel " << i / 4;
        ASSERT_EQ(rgba3[i], 255) << "texel " << i / 4;
    }
}

TEST(BcnPicture, Bc1PunchThroughMatchesTheThresholdOnEveryTexel) {
    Picture pic;
    ASSERT_TRUE(testkit::load_picture(sample_path("horse.png"), pic));
    for (const int below : {128, 250}) {
        BlockOptions options;
        options.punch_through_below = static_cast<std::uint8_t>(below);
        const testkit::Bytes bc1 = testkit::encode_bcn_picture(pic, BlockFormat::BC1, options);
        const testkit::Bytes rgba =
            testkit::decode_bcn_payload(BlockFormat::BC1, Bc1Alpha::PunchThrough, bc1.data(),
                                        bc1.size(), pic.width, pic.height);
        ASSERT_EQ(rgba.size(), pic.texels.size());
        std::size_t transparent = 0;
        for (std::size_t i = 3; i < pic.texels.size(); i += 4) {
            ASSERT_EQ(rgba[i], pic.texels[i] < below ? 0 : 255) << "texel " << i / 4;
            transparent += rgba[i] == 0;
        }
        EXPECT_GT(transparent, 0u);  // the picture has transparent texels to get right
    }
}

}  // namespace
}  // namespace tarnwick::bcn
