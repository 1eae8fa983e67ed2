// Whole sample pictures through the encoder: PSNR floors a little below the measured figures,
// and golden hashes of the block streams, which must be the same in every build (Release,
// Debug, sanitizers) and on every x86-64 CPU. Each picture is encoded once for both checks.
#include "picture.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>

namespace tarnwick::bc7 {
namespace {

struct SampleCase {
    const char* file;
    double min_rgba_psnr;  // dB
    std::uint64_t fnv1a;   // of the concatenated blocks, row by row
};

// Floors: measured figures less 0.05 dB. Hashes: any change to the encoder's output changes
// them; update them only together with a benchmark run that shows the new figures.
const SampleCase k_samples[] = {
    {"retina.jpg", 55.91, 0x83c341fd4d0f890dull},
    {"horse.png", 60.50, 0x8981fdc79477ec8aull},
    {"cell.png", 70.88, 0xe7abaccbf10b484bull},
    {"microaneurysms.png", 63.23, 0x9bcde2789f2fdf8dull},
};

// Names the case in test listings by its file (the default prints the bytes, pointer included).
void PrintTo(const SampleCase& sample, std::ostream* out) { *out << sample.file; }

class SamplePicture : public testing::TestWithParam<SampleCase> {};

TEST_P(SamplePicture, MeetsPsnrFloorWithGoldenBlocks) {
    const SampleCase& sample = GetParam();
    picture::Rgba8Picture pic;
    int channels = 0;
    const std::string path = std::string(TW_SAMPLES_DIR) + "/" + sample.file;
    stbi_uc* data = stbi_load(path.c_str(), &pic.width, &pic.height, &channels, 4);
    ASSERT_NE(data, nullptr) << path;
    pic.texels.assign(data, data + static_cast<std::size_t>(pic.width) * pic.height * 4);
    stbi_image_free(data);

    const std::vector<std::uint8_t> blocks = picture::encode_picture(pic);
    const picture::ErrorSums sums = picture::measure_error(pic, blocks);
    const double rgba = picture::psnr(sums, 0, 4);
    EXPECT_GE(rgba, sample.min_rgba_psnr);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, picture::fnv1a(blocks));
    char golden[17];
    std::snprintf(golden, sizeof golden, "%016" PRIx64, sample.fnv1a);
    EXPECT_STREQ(hash, golden) << "RGBA PSNR " << rgba << " dB";
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePicture, testing::ValuesIn(k_samples),
                         [](const testing::TestParamInfo<SampleCase>& param_info) {
                             std::string name = param_info.param.file;
                             return name.substr(0, name.find('.'));
                         });

picture::Rgba8Picture load_sample(const char* file) {
    picture::Rgba8Picture pic;
    int channels = 0;
    const std::string path = std::string(TW_SAMPLES_DIR) + "/" + file;
    stbi_uc* data = stbi_load(path.c_str(), &pic.width, &pic.height, &channels, 4);
    if (data) {
        pic.texels.assign(data, data + static_cast<std::size_t>(pic.width) * pic.height * 4);
        stbi_image_free(data);
    }
    return pic;
}

double total_error(const picture::ErrorSums& sums) {
    return sums.channel[0] + sums.channel[1] + sums.channel[2] + sums.channel[3];
}

// Padding past the bottom edge is not fitted: with the padding row free, the two-subset
// partitions hold this picture almost exactly (repeating the last row forced about 21 dB).
TEST(Bc7EdgeTiles, PaddingIsNotFitted) {
    picture::Rgba8Picture pic;
    pic.width = 5;
    pic.height = 3;
    const std::uint8_t rows[3][5][4] = {
        {{127, 0, 255, 255}, {127, 0, 255, 255}, {127, 0, 255, 255}, {127, 0, 255, 255},
         {127, 0, 255, 255}},
        {{192, 192, 255, 0}, {192, 192, 255, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}},
        {{0, 31, 255, 255}, {0, 31, 255, 255}, {0, 31, 255, 255}, {0, 31, 255, 255},
         {0, 31, 255, 255}},
    };
    for (const auto& row : rows) {
        for (const auto& texel : row) pic.texels.insert(pic.texels.end(), texel, texel + 4);
    }
    const std::vector<std::uint8_t> blocks = picture::encode_picture(pic);
    EXPECT_GE(picture::psnr(picture::measure_error(pic, blocks), 0, 4), 40.0);
}

// Small odd sizes, cut from a photograph and from a generated picture with alpha: fitting
// only the real texels is never worse on them than fitting the repeated edge texels. A size of
// whole tiles gives the same bytes both ways (the full mask is encode_block).
TEST(Bc7EdgeTiles, NeverWorseThanRepeatedPadding) {
    const picture::Rgba8Picture photo = load_sample("horse.png");
    ASSERT_FALSE(photo.texels.empty());
    const picture::Rgba8Picture generated =
        picture::generate_picture(picture::Generated::cutout, 96, 96);
    const int sizes[][2] = {{1, 1}, {2, 3}, {5, 3}, {7, 9}, {13, 1}, {1, 17}, {63, 65}, {64, 64}};
    for (const picture::Rgba8Picture* source : {&photo, &generated}) {
        for (const auto& size : sizes) {
            // Crops at a few places, each its own picture.
            for (const int at : {0, 17, 30}) {
                SCOPED_TRACE(testing::Message() << (source == &photo ? "photo " : "generated ")
                                                << size[0] << "x" << size[1] << " at " << at);
                picture::Rgba8Picture pic;
                pic.width = size[0];
                pic.height = size[1];
                for (int y = 0; y < pic.height; ++y) {
                    const std::uint8_t* row =
                        &source->texels[4 * (static_cast<std::size_t>(y + at) * source->width + at)];
                    pic.texels.insert(pic.texels.end(), row, row + 4 * pic.width);
                }
                const std::vector<std::uint8_t> masked = picture::encode_picture(pic);
                const std::vector<std::uint8_t> padded = picture::encode_picture(pic, true);
                EXPECT_LE(total_error(picture::measure_error(pic, masked)),
                          total_error(picture::measure_error(pic, padded)));
                if (pic.width % 4 == 0 && pic.height % 4 == 0) {
                    EXPECT_EQ(masked, padded);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::bc7
