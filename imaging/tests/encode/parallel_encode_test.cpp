// Parallel encoding: the payload of real pictures is the same for every worker count, BC7,
// BC1/BC3/BC4/BC5 and ASTC (4x4 at every effort, and 6x6 and 12x10); ASTC in bands is
// astc-encoder's own whole-picture result; progress
// arrives on the calling thread and ends at the total.
#include <bimg/encode.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "encode/astc_encode.h"
#include "tarnwick_testing/payload_codecs.h"
#include "tarnwick_testing/picture.h"

namespace {

using tarnwick::testkit::Bytes;
using tarnwick::testkit::Picture;

Picture load_sample(const char* name) {
    Picture picture;
    tarnwick::testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/" + name, picture);
    return picture;
}

std::size_t payload_size(const Picture& picture,
                         bimg::TextureFormat::Enum format = bimg::TextureFormat::BC7) {
    return bimg::imageGetSize(nullptr, static_cast<std::uint16_t>(picture.width),
                              static_cast<std::uint16_t>(picture.height), 1, false, false, 1,
                              format);
}

Bytes encode(const Picture& picture, bimg::TextureFormat::Enum format, bimg::Quality::Enum quality,
             const bimg::EncodeOptions& options) {
    Bytes payload(payload_size(picture, format), 0);
    bx::Error err;
    EXPECT_TRUE(bimg::imageEncode(nullptr, payload.data(), picture.texels.data(),
                                  bimg::TextureFormat::RGBA8, picture.width, picture.height, 1,
                                  format, quality, options, &err));
    EXPECT_TRUE(err.isOk()) << err.message();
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
    {"bc1", bimg::TextureFormat::BC1, bimg::Quality::Default},
    {"bc3 highest", bimg::TextureFormat::BC3, bimg::Quality::Highest},
    {"bc4 fastest", bimg::TextureFormat::BC4, bimg::Quality::Fastest},
    {"bc5", bimg::TextureFormat::BC5, bimg::Quality::Default},
    {"astc6x6 default", bimg::TextureFormat::ASTC6x6, bimg::Quality::Default},
    {"astc12x10 fastest", bimg::TextureFormat::ASTC12x10, bimg::Quality::Fastest},
};

// The block size of an ASTC format, {0, 0} for any other.
std::pair<std::uint32_t, std::uint32_t> astc_block(bimg::TextureFormat::Enum format) {
    switch (format) {
        case bimg::TextureFormat::ASTC4x4:
            return {4, 4};
        case bimg::TextureFormat::ASTC6x6:
            return {6, 6};
        case bimg::TextureFormat::ASTC12x10:
            return {12, 10};
        default:
            return {0, 0};
    }
}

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
    const auto block = astc_block(c.setting.format);
    if (block.first != 0) {
        // astc-encoder on the whole picture in one call on one thread, as the layer once did.
        const Bytes whole = tarnwick::testkit::astcenc_reference(
            picture.texels, picture.width, picture.height,
            bimg::detail::astc_quality(c.setting.quality), block.first, block.second);
        ASSERT_FALSE(whole.empty()) << "astc-encoder failed";
        EXPECT_TRUE(reference == whole) << "banded encode differs from one whole-picture call";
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

// A chain of levels encoded as one pool: each level's blocks are those of that image encoded
// alone on one worker, for either profile, and progress ends at the blocks of all levels.
TEST(ParallelEncode, LevelsAsOnePoolGiveEachLevelsOwnBlocks) {
    const Picture picture = load_sample("horse.png");
    ASSERT_FALSE(picture.texels.empty());
    // Odd and tiny sizes: crops of the picture's top-left corner.
    const std::uint32_t sides[][2] = {{400, 328}, {201, 163}, {37, 5}, {1, 1}};
    std::vector<Bytes> sources;
    std::vector<Bytes> payloads;
    std::vector<bimg::EncodeLevel> levels;
    for (const auto& side : sides) {
        Bytes texels;
        for (std::uint32_t y = 0; y < side[1]; ++y) {
            const auto* row = picture.texels.data() + std::size_t{y} * picture.width * 4;
            texels.insert(texels.end(), row, row + std::size_t{side[0]} * 4);
        }
        sources.push_back(std::move(texels));
        payloads.emplace_back(std::size_t{16} * ((side[0] + 3) / 4) * ((side[1] + 3) / 4), 0);
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        bimg::EncodeLevel level;
        level.src = sources[i].data();
        level.width = sides[i][0];
        level.height = sides[i][1];
        level.dst = payloads[i].data();
        levels.push_back(level);
    }
    for (const Setting& setting : {k_settings[0], k_settings[1]}) {
        for (const bool srgb : {false, true}) {
            for (const std::uint32_t workers : {1u, 3u, 0u}) {
                SCOPED_TRACE(std::string(setting.name) + (srgb ? " srgb " : " linear ") +
                             std::to_string(workers) + " workers");
                std::vector<Bytes> alone;
                for (bimg::EncodeLevel level : levels) {
                    Bytes own(payloads[alone.size()].size(), 0);
                    level.dst = own.data();
                    bimg::EncodeOptions one;
                    one.numWorkers = 1;
                    bx::Error err;
                    ASSERT_TRUE(bimg::imageEncodeLevels(nullptr, &level, 1,
                                                        bimg::TextureFormat::RGBA8, setting.format,
                                                        setting.quality, srgb, one, &err));
                    alone.push_back(own);
                }
                std::uint64_t last = 0;
                bimg::EncodeOptions options;
                options.numWorkers = workers;
                options.progressUserData = &last;
                options.progress = [](void* user, std::uint64_t done, std::uint64_t total) {
                    *static_cast<std::uint64_t*>(user) = done == total ? total : 0;
                };
                bx::Error err;
                ASSERT_TRUE(bimg::imageEncodeLevels(nullptr, levels.data(),
                                                    static_cast<std::uint32_t>(levels.size()),
                                                    bimg::TextureFormat::RGBA8, setting.format,
                                                    setting.quality, srgb, options, &err));
                EXPECT_EQ(last, 100u * 82u + 51u * 41u + 10u * 2u + 1u);
                for (std::size_t i = 0; i < levels.size(); ++i) {
                    EXPECT_TRUE(payloads[i] == alone[i]) << "level " << i;
                }
                if (setting.format == bimg::TextureFormat::BC7 && srgb) {
                    // BC7 interpolates stored values, so the colour space changes no block.
                    bimg::EncodeOptions one;
                    one.numWorkers = 1;
                    EXPECT_TRUE(encode(picture, setting.format, setting.quality, one) ==
                                payloads[0]);
                }
            }
        }
    }
}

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
