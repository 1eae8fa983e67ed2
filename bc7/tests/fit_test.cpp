// Full fits against the quick fits that ranked them, on tiles cut from a photograph and a
// generated picture with alpha, in every mode and for each mode's best-estimated partitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "block_layout.h"
#include "encoder_modes.h"
#include "partition_estimate.h"
#include "tarnwick_testing/picture.h"

namespace tarnwick::bc7 {
namespace {

using testkit::Picture;

// Squared error of the candidate's decoded fields over the tile's 16 texels; the decoder swaps
// a rotated channel back, as the format does.
std::int64_t decoded_error(const Texels& texels, const Candidate& candidate) {
    BlockFields fields = candidate.fields;
    fix_anchors(fields);
    std::uint8_t decoded[64];
    decode_fields(fields, decoded);
    std::int64_t error = 0;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) {
            const int d = decoded[4 * i + c] - texels.v[i][c];
            error += d * d;
        }
    }
    return error;
}

// Tiles of the picture, every `step`-th one across and down.
std::vector<Texels> tiles_of(const Picture& pic, std::uint32_t step) {
    std::vector<Texels> tiles;
    for (std::uint32_t by = 0; by + 4 <= pic.height; by += 4 * step) {
        for (std::uint32_t bx = 0; bx + 4 <= pic.width; bx += 4 * step) {
            Texels t;
            for (int i = 0; i < 16; ++i) {
                const std::size_t at = 4 * ((by + i / 4) * std::size_t{pic.width} + bx + i % 4);
                for (int c = 0; c < 4; ++c) t.v[i][c] = pic.texels[at + c];
            }
            tiles.push_back(t);
        }
    }
    return tiles;
}

// The configurations a search would try: every rotation and index selection of modes 4 and 5,
// the two best-estimated partitions of the partitioned modes.
std::vector<ModeConfig> configs_of(const Texels& texels, int mode) {
    std::vector<ModeConfig> configs;
    if (mode == 4 || mode == 5) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            for (int selection = 0; selection < (mode == 4 ? 2 : 1); ++selection) {
                configs.push_back(ModeConfig{mode, 0, rotation, selection});
            }
        }
    } else if (k_modes[mode].subsets > 1) {
        PartitionEstimate pe;
        estimate_partitions(texels, k_modes[mode].subsets, mode == 0 ? 16 : 64, 8, pe);
        for (int k = 0; k < 2 && k < pe.count; ++k) {
            const int partition = k_modes[mode].index_bits == 2 ? pe.partition4(k) : pe.partition8(k);
            configs.push_back(ModeConfig{mode, partition, 0, 0});
        }
    } else {
        configs.push_back(ModeConfig{mode, 0, 0, 0});
    }
    return configs;
}

// A full fit that starts its local search from the quick fit (polished or not) can only end at
// or below it, and its error is the decoded block's.
TEST(Bc7Fit, FullFitNeverWorseThanItsQuickFit) {
    Picture photo;
    ASSERT_TRUE(testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/retina.jpg", photo));
    const Picture generated = testkit::generate_picture(testkit::Generated::AlphaThirds, 96, 96);
    const struct {
        const char* name;
        const Picture* picture;
        std::uint32_t step;
    } sources[] = {{"photo", &photo, 23}, {"generated", &generated, 3}};
    const SearchSettings& settings = settings_for(TileKind::Alpha);
    for (const auto& source : sources) {
        for (const Texels& texels : tiles_of(*source.picture, source.step)) {
            for (int mode = 0; mode < 8; ++mode) {
                for (const ModeConfig& config : configs_of(texels, mode)) {
                    SCOPED_TRACE(testing::Message()
                                 << source.name << " mode " << mode << " partition "
                                 << config.partition << " rotation " << config.rotation);
                    for (const bool polished : {false, true}) {
                        Candidate quick;
                        encode_config(texels, config, Effort::Quick, settings, quick, INT64_MAX,
                                      polished ? INT64_MAX : INT64_MIN);
                        ASSERT_NE(quick.error, INT64_MAX);
                        EXPECT_EQ(quick.error, decoded_error(texels, quick));
                        Candidate full;
                        encode_config(texels, config, Effort::Full, settings, full, INT64_MAX,
                                      INT64_MIN, &quick);
                        EXPECT_LE(full.error, quick.error) << (polished ? "polished" : "quick");
                        EXPECT_EQ(full.error, decoded_error(texels, full));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::bc7
