// Parallel encoding: the payload of real pictures is the same for every worker count, BC7 and
// ASTC 4x4 at every effort; ASTC in bands is astc-encoder's own whole-picture result; progress
// arrives on the calling thread and ends at the total.
#include <astcenc.h>
#include <bimg/encode.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "astc_encode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes texels;
};

Picture load_sample(const char* name) {
    Picture picture;
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::string path = std::string(TW_SAMPLES_DIR) + "/" + name;
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data != nullptr) {
        picture.width = static_cast<std::uint32_t>(width);
        picture.height = static_cast<std::uint32_t>(height);
        picture.texels.assign(data, data + std::size_t{picture.width} * picture.height * 4);
        stbi_image_free(data);
    }
    return picture;
}

std::size_t payload_size(const Picture& picture) {
    return std::size_t{16} * ((picture.width + 3) / 4) * ((picture.height + 3) / 4);
}

Bytes encode(const Picture& picture, bimg::TextureFormat::Enum format, bimg::Quality::Enum quality,
             const bimg::EncodeOptions& options) {
    Bytes payload(payload_size(picture), 0);
    bx::Error err;
    EXPECT_TRUE(bimg::imageEncode(nullptr, payload.data(), picture.texels.data(),
                                  bimg::TextureFormat::RGBA8, picture.width, picture.height, 1,
                                  format, quality, options, &err));
    EXPECT_TRUE(err.isOk()) << err.message();
    return payload;
}

// astc-encoder on the whole picture in one call on one thread, as the layer once did.
Bytes astcenc_whole_picture(const Picture& picture, float quality) {
    Bytes payload(payload_size(picture), 0);
    astcenc_config config{};
    astcenc_context* context = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, quality, ASTCENC_FLG_SELF_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        ADD_FAILURE() << "astc-encoder set-up failed";
        return payload;
    }
    void* slices[1] = {const_cast<std::uint8_t*>(picture.texels.data())};
    astcenc_image image{picture.width, picture.height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    EXPECT_EQ(astcenc_compress_image(context, &image, &identity, payload.data(), payload.size(), 0),
              ASTCENC_SUCCESS);
    astcenc_context_free(context);
    return payload;
}

struct Setting {
    const char* name;
    bimg::TextureFormat::Enum format;
    bimg::Quality::Enum quality;
};

const Setting k_settings[] = {
    {"bc7", bimg::TextureFormat::BC7, bimg::Quality::Default},
    {"astc fastest", bimg::TextureFormat::ASTC4x4, bimg::Quality::Fastest},
    {"astc default", bimg::TextureFormat::ASTC4x4, bimg::Quality::Default},
    {"astc highest", bimg::TextureFormat::ASTC4x4, bimg::Quality::Highest},
};

// Worker counts compared with one worker; 0 is the automatic choice.
const std::uint32_t k_worker_counts[] = {2, 3, 8, 0};

struct SampleCase {
    const char* picture;
    Setting setting;
};

class ParallelEncodeSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(ParallelEncodeSample, SameBytesForEveryWorkerCount) {
    const SampleCase& c = GetParam();
    const Picture picture = load_sample(c.picture);
    ASSERT_FALSE(picture.texels.empty()) << c.picture;
    bimg::EncodeOptions one;
    one.numWorkers = 1;
    const Bytes reference = encode(picture, c.setting.format, c.setting.quality, one);
    if (c.setting.format == bimg::TextureFormat::ASTC4x4) {
        EXPECT_TRUE(reference == astcenc_whole_picture(
                                     picture, bimg::detail::astc_quality(c.setting.quality)))
            << "banded encode differs from one whole-picture call";
    }
    for (const std::uint32_t workers : k_worker_counts) {
        bimg::EncodeOptions options;
        options.numWorkers = workers;
        EXPECT_TRUE(encode(picture, c.setting.format, c.setting.quality, options) == reference)
            << workers << " workers";
    }
}

// retina.jpg is the large one (353 block rows); the others have odd sizes and edge tiles. The
// thorough preset on the large picture would cost more than it adds.
std::vector<SampleCase> sample_cases() {
    std::vector<SampleCase> cases;
    for (const char* picture : {"retina.jpg", "cell.png", "horse.png", "microaneurysms.png"}) {
        for (const Setting& setting : k_settings) {
            if (setting.quality != bimg::Quality::Highest || std::string(picture) != "retina.jpg") {
                cases.push_back({picture, setting});
            }
        }
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<SampleCase>& info) {
    std::string name = std::string(info.param.picture) + "_" + info.param.setting.name;
    for (char& ch : name) {
        ch = (ch == '.' || ch == ' ') ? '_' : ch;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, ParallelEncodeSample, ::testing::ValuesIn(sample_cases()),
                         case_name);

struct ProgressLog {
    pthread_t caller;
    bool on_caller = true;
    bool monotonic = true;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    int calls = 0;
};

void record_progress(void* opaque, std::uint64_t done, std::uint64_t total) {
    ProgressLog& log = *static_cast<ProgressLog*>(opaque);
    log.on_caller = log.on_caller && pthread_equal(log.caller, pthread_self()) != 0;
    log.monotonic = log.monotonic && done >= log.last && done <= total;
    log.last = done;
    log.total = total;
    ++log.calls;
}

TEST(ParallelEncode, ProgressOnTheCallingThreadUpToTheTotal) {
    const Picture picture = load_sample("cell.png");
    ASSERT_FALSE(picture.texels.empty());
    const std::uint64_t blocks = payload_size(picture) / 16;
    for (const Setting& setting : {k_settings[0], k_settings[1]}) {
        for (const std::uint32_t workers : {1u, 4u}) {
            SCOPED_TRACE(std::string(setting.name) + " " + std::to_string(workers) + " workers");
            ProgressLog log;
            log.caller = pthread_self();
            bimg::EncodeOptions options;
            options.numWorkers = workers;
            options.progress = &record_progress;
            options.progressUserData = &log;
            encode(picture, setting.format, setting.quality, options);
            EXPECT_GE(log.calls, 2);
            EXPECT_TRUE(log.on_caller);
            EXPECT_TRUE(log.monotonic);
            EXPECT_EQ(log.last, blocks);
            EXPECT_EQ(log.total, blocks);
        }
    }
}

}  // namespace
