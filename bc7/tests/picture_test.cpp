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
    {"retina.jpg", 55.91, 0x69c5322d87ba6754ull},
    {"horse.png", 60.50, 0xcb4aaf73c000cf0aull},
    {"cell.png", 70.88, 0xe785e8feca4d02e4ull},
    {"microaneurysms.png", 63.23, 0x249998afc5c32e6eull},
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

}  // namespace
}  // namespace tarnwick::bc7
