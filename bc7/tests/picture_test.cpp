// Whole sample pictures through the encoder: PSNR floors a little below the measured figures,
// and golden hashes of the block streams, which must be the same in every build (Release,
// Debug, sanitizers) and on every x86-64 CPU. Each picture is encoded once for both checks.
#include "tarnwick_testing/picture.h"

#include <bc7/bc7.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/payload_codecs.h"

namespace tarnwick::bc7 {
namespace {

using testkit::Picture;

// The error of the decoded blocks against the picture, edge padding excluded.
testkit::ErrorSums measure_error(const Picture& pic, const std::vector<std::uint8_t>& blocks) {
    const testkit::Bytes decoded =
        testkit::decode_bc7_payload(blocks.data(), pic.width, pic.height);
    return testkit::measure_error(pic.texels.data(), decoded.data(), pic.texels.size() / 4);
}

std::string sample_path(const char* file) { return std::string(TW_SAMPLES_DIR) + "/" + file; }

struct SampleCase {
    const char* file;
    double min_rgba_psnr;  // dB
    std::uint64_t fnv1a;   // of the concatenated blocks, row by row
};

// Floors: measured figures less 0.05 dB. Hashes: any change to the encoder's output changes
// them; update them only together with a benchmark run that shows the new figures.
const SampleCase k_samples[] = {
    {"retina.jpg", 55.93, 0xc84e26ccdee02a73ull},
    {"horse.png", 60.50, 0x8981fdc79477ec8aull},
    {"cell.png", 70.88, 0xe7abaccbf10b484bull},
    {"microaneurysms.png", 63.23, 0x9bcde2789f2fdf8dull},
};

// Names the case in test listings by its file (the default prints the bytes, pointer included).
void PrintTo(const SampleCase& sample, std::ostream* out) { *out << sample.file; }

class SamplePicture : public testing::TestWithParam<SampleCase> {};

TEST_P(SamplePicture, MeetsPsnrFloorWithGoldenBlocks) {
    const SampleCase& sample = GetParam();
    Picture pic;
    ASSERT_TRUE(testkit::load_picture(sample_path(sample.file), pic)) << sample_path(sample.file);

    const std::vector<std::uint8_t> blocks = testkit::encode_bc7_picture(pic);
    const double rgba = testkit::psnr(measure_error(pic, blocks), 0, 4);
    EXPECT_GE(rgba, sample.min_rgba_psnr);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, testkit::fnv1a(blocks));
    char golden[17];
    std::snprintf(golden, sizeof golden, "%016" PRIx64, sample.fnv1a);
    EXPECT_STREQ(hash, golden) << "RGBA PSNR " << rgba << " dB";
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePicture, testing::ValuesIn(k_samples),
                         [](const testing::TestParamInfo<SampleCase>& param_info) {
                             std::string name = param_info.param.file;
                             return name.substr(0, name.find('.'));
                         });

Picture load_sample(const char* file) {
    Picture pic;
    testkit::load_picture(sample_path(file), pic);
    return pic;
}

double total_error(const testkit::ErrorSums& sums) {
    return sums.channel[0] + sums.channel[1] + sums.channel[2] + sums.channel[3];
}

// Padding past the bottom edge is not fitted: with the padding row free, the two-subset
// partitions hold this picture almost exactly (repeating the last row forced about 21 dB).
TEST(Bc7EdgeTiles, PaddingIsNotFitted) {
    Picture pic;
    pic.width = 5;
    pic.height = 3;
    const std::uint8_t rows[3][5][4] = {
        {{127, 0, 255, 255},
         {127, 0, 255, 255},
         {127, 0, 255, 255},
         {127, 0, 255, 255},
         {127, 0, 255, 255}},
        {{192, 192, 255, 0}, {192, 192, 255, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}},
        {{0, 31, 255, 255},
         {0, 31, 255, 255},
         {0, 31, 255, 255},
         {0, 31, 255, 255},
         {0, 31, 255, 255}},
    };
    for (const auto& row : rows) {
        for (const auto& texel : row) pic.texels.insert(pic.texels.end(), texel, texel + 4);
    }
    const std::vector<std::uint8_t> blocks = testkit::encode_bc7_picture(pic);
    EXPECT_GE(testkit::psnr(measure_error(pic, blocks), 0, 4), 40.0);
}

// Small odd sizes, cut from a photograph and from a generated picture with alpha: fitting
// only the real texels is never worse on them than fitting the repeated edge texels. A size of
// whole tiles gives the same bytes both ways (the full mask is encode_block).
TEST(Bc7EdgeTiles, NeverWorseThanRepeatedPadding) {
    const Picture photo = load_sample("horse.png");
    ASSERT_FALSE(photo.texels.empty());
    const Picture generated = testkit::generate_picture(testkit::Generated::Cutout, 96, 96);
    const std::uint32_t sizes[][2] = {{1, 1},  {2, 3},  {5, 3},   {7, 9},
                                      {13, 1}, {1, 17}, {63, 65}, {64, 64}};
    for (const Picture* source : {&photo, &generated}) {
        for (const auto& size : sizes) {
            // Crops at a few places, each its own picture.
            for (const std::uint32_t at : {0u, 17u, 30u}) {
                SCOPED_TRACE(testing::Message() << (source == &photo ? "photo " : "generated ")
                                                << size[0] << "x" << size[1] << " at " << at);
                Picture pic;
                pic.width = size[0];
                pic.height = size[1];
                for (std::uint32_t y = 0; y < pic.height; ++y) {
                    const std::uint8_t* row =
                        &source
                             ->texels[4 * (static_cast<std::size_t>(y + at) * source->width + at)];
                    pic.texels.insert(pic.texels.end(), row, row + 4 * pic.width);
                }
                const std::vector<std::uint8_t> masked = testkit::encode_bc7_picture(pic);
                const std::vector<std::uint8_t> padded = testkit::encode_bc7_picture(pic, true);
                EXPECT_LE(total_error(measure_error(pic, masked)),
                          total_error(measure_error(pic, padded)));
                if (pic.width % 4 == 0 && pic.height % 4 == 0) {
                    EXPECT_EQ(masked, padded);
                }
            }
        }
    }
}

// Real texels that are all opaque (or all transparent) keep that exact alpha whatever the
// texels outside the mask hold; found by fuzzing: the padded tile, of another kind, fitted the
// real texels' colour better at the price of their alpha.
TEST(Bc7EdgeTiles, ExactAlphaOfTheRealTexelsIsKept) {
    const std::uint8_t bytes[] = {0x01, 0xc3, 0x00, 0xff, 0x00, 0xff, 0xaa, 0xff, 0x87,
                                  0xff, 0xff, 0xff, 0x4b, 0xff, 0x00, 0xff, 0x00, 0xff,
                                  0xaa, 0xff, 0x87, 0xff, 0xff, 0xff, 0x4b, 0xff};
    std::uint8_t tile[k_tile_bytes];
    for (int i = 0; i < k_tile_bytes; ++i) tile[i] = bytes[i % sizeof bytes];
    const std::uint16_t real = 0xff87;  // every real texel opaque; texel 6 is not
    for (const std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{0}}) {
        SCOPED_TRACE(static_cast<int>(alpha));
        for (int i = 0; i < 16; ++i) {
            if ((real >> i) & 1) tile[4 * i + 3] = alpha;
        }
        std::uint8_t block[k_block_bytes];
        encode_block_masked(tile, real, block);
        std::uint8_t decoded[k_tile_bytes];
        ASSERT_TRUE(decode_block(block, decoded));
        for (int i = 0; i < 16; ++i) {
            if ((real >> i) & 1) {
                EXPECT_EQ(decoded[4 * i + 3], alpha) << "texel " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::bc7
