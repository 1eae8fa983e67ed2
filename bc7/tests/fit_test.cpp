// Subset fits on tiles cut from a photograph and from generated pictures: full fits against the
// quick fits that ranked them, and the local search's shortcuts against the plain search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_layout.h"
#include "encoder_modes.h"
#include "partition_estimate.h"
#include "quantize_table.h"
#include "tables.h"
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
            const int partition =
                k_modes[mode].index_bits == 2 ? pe.partition4(k) : pe.partition8(k);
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

// Everything a candidate holds that later stages read: its block, error and subset fits.
void expect_same_candidate(const Candidate& a, const Candidate& b) {
    ASSERT_EQ(a.error, b.error);
    if (a.error == INT64_MAX) return;
    std::uint8_t block_a[16], block_b[16];
    BlockFields fa = a.fields, fb = b.fields;
    fix_anchors(fa);
    fix_anchors(fb);
    pack_block(fa, block_a);
    pack_block(fb, block_b);
    ASSERT_EQ(std::memcmp(block_a, block_b, 16), 0);
    for (int s = 0; s < 4; ++s) {
        ASSERT_EQ(a.fits[s].error, b.fits[s].error) << "subset " << s;
        ASSERT_EQ(std::memcmp(a.fits[s].q, b.fits[s].q, sizeof a.fits[s].q), 0) << "subset " << s;
        ASSERT_EQ(std::memcmp(a.fits[s].p, b.fits[s].p, sizeof a.fits[s].p), 0) << "subset " << s;
        ASSERT_EQ(std::memcmp(a.fits[s].index, b.fits[s].index, sizeof a.fits[s].index), 0);
        ASSERT_EQ(a.fits[s].searched_past, b.fits[s].searched_past) << "subset " << s;
    }
}

// A fit that begins from the start another configuration made of the same members (the
// partitions that modes 1 and 3, or 0 and 2, share; the rotations modes 4 and 5 share; a full
// fit after its quick fit) comes out as one that makes its own: every mode's configurations in
// the search's order, quick (polished) then full, with the starts kept across the tile and
// without, on tiles of a photograph, an opaque generated picture and one with alpha, whole and
// at a picture's edge. Some starts are taken up (a full fit's members are always its quick fit's).
TEST(Bc7Fit, SharedStartsKeepTheFit) {
    Picture photo;
    ASSERT_TRUE(testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/retina.jpg", photo));
    const Picture opaque = testkit::generate_picture(testkit::Generated::NoisyRamps, 64, 64);
    const Picture alpha = testkit::generate_picture(testkit::Generated::AlphaThirds, 64, 64);
    const struct {
        const Picture* picture;
        std::uint32_t step;
    } sources[] = {{&photo, 31}, {&opaque, 3}, {&alpha, 3}};
    const SearchSettings& settings = settings_for(TileKind::Alpha);
    constexpr int k_order[8] = {6, 5, 4, 3, 1, 7, 0, 2};
    int shared = 0;
    int tile_number = 0;
    for (const auto& source : sources) {
        for (Texels texels : tiles_of(*source.picture, source.step)) {
            // One tile in four as an edge tile: only the top-left 3 x 3 texels are real.
            if (++tile_number % 4 == 0) texels.real = 0x0777;
            FitStarts starts;
            for (const int mode : k_order) {
                for (const ModeConfig& config : configs_of(texels, mode)) {
                    SCOPED_TRACE(testing::Message() << "tile " << tile_number << " mode " << mode
                                                    << " partition " << config.partition
                                                    << " rotation " << config.rotation);
                    const int kept = starts.count;
                    Candidate quick_alone, quick_shared, full_alone, full_shared;
                    encode_config(texels, config, Effort::Quick, settings, quick_alone, INT64_MAX,
                                  INT64_MAX);
                    encode_config(texels, config, Effort::Quick, settings, quick_shared, INT64_MAX,
                                  INT64_MAX, nullptr, &starts);
                    expect_same_candidate(quick_alone, quick_shared);
                    const int made = starts.count - kept;
                    encode_config(texels, config, Effort::Full, settings, full_alone, INT64_MAX,
                                  INT64_MIN, &quick_alone);
                    encode_config(texels, config, Effort::Full, settings, full_shared, INT64_MAX,
                                  INT64_MIN, &quick_shared, &starts);
                    expect_same_candidate(full_alone, full_shared);
                    // The full fit made no start of its own.
                    ASSERT_EQ(starts.count, kept + made);
                    const int fits = k_modes[mode].subsets + (k_modes[mode].index2_bits ? 1 : 0);
                    if (made < fits && starts.count < FitStarts::k_capacity) ++shared;
                }
            }
        }
    }
    EXPECT_GT(shared, 0) << "no quick fit began from another configuration's start";
}

// The least-squares round takes the sums of a x (a = 1 - w / 64 for each member's index weight
// w) as the members' sum less the sums of b x (b = w / 64): every such product and sum is exact
// in float, so this is the very sum a member-by-member loop of a x makes. Saturated and random
// members, every index width, one to sixteen members.
TEST(Bc7Fit, LeastSquaresSumsAreExact) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> value(0, 255);
    const std::uint8_t* weights[3] = {k_weights2, k_weights3, k_weights4};
    for (int trial = 0; trial < 3000; ++trial) {
        const int bits = 2 + trial % 3;
        const int n = 1 + (trial / 3) % 16;
        std::uniform_int_distribution<int> index(0, (1 << bits) - 1);
        float x_sum = 0.0f, ax = 0.0f, bx = 0.0f;
        for (int k = 0; k < n; ++k) {
            const float x = static_cast<float>(trial % 7 == 0 ? 255 : value(rng));
            const float b = static_cast<float>(weights[bits - 2][index(rng)]) * (1.0f / 64.0f);
            const float a = 1.0f - b;
            x_sum += x;
            ax += a * x;
            bx += b * x;
        }
        ASSERT_EQ(x_sum - bx, ax) << "trial " << trial;
    }
}

// The local search leaves out the trials it has already seen rejected: the rest of a pass past
// the last change of the pass before, and a shared p-bit's flip tried again on the same fit.
// Every subset format of the modes, on subsets of tiles from a photograph and a generated
// picture, from a quick fit, for one to four passes, with and without repeated moves: the fit
// comes out the same with every trial run, and each format's table hits the shortcut. Trials
// judged by error alone, with the indices found once at the end, give the same fit too (each
// format's table has fits that move). A fit that one pass has left (as a quick fit's polish
// does) carries what that pass found, and a later search from it leaves out the trials already
// rejected there: the same fit as a search without that knowledge and one running every trial,
// and each format's table has searches that leave more out.
TEST(Bc7Fit, LocalSearchShortcutsKeepTheFit) {
    Picture photo;
    ASSERT_TRUE(testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/retina.jpg", photo));
    const Picture generated = testkit::generate_picture(testkit::Generated::NoisyRamps, 64, 64);
    std::vector<Texels> tiles = tiles_of(photo, 29);
    for (const Texels& t : tiles_of(generated, 2)) tiles.push_back(t);
    const struct {
        const char* name;
        FitFormat format;
    } formats[] = {
        {"mode 0", {0, 3, 4, PbitKind::PerEndpoint, 3}},
        {"mode 1", {0, 3, 6, PbitKind::Shared, 3}},
        {"mode 2", {0, 3, 5, PbitKind::None, 2}},
        {"mode 3", {0, 3, 7, PbitKind::PerEndpoint, 2}},
        {"mode 4 colour", {0, 3, 5, PbitKind::None, 3}},
        {"mode 4 alpha", {3, 1, 6, PbitKind::None, 2}},
        {"mode 5 colour", {0, 3, 7, PbitKind::None, 2}},
        {"mode 5 alpha", {3, 1, 8, PbitKind::None, 2}},
        {"mode 6", {0, 4, 7, PbitKind::PerEndpoint, 4}},
        {"mode 7", {0, 4, 5, PbitKind::PerEndpoint, 2}},
    };
    // Whole tiles, halves and thirds of them, and a few texels.
    const std::uint16_t masks[] = {0xffff, 0x00ff, 0x3333, 0x0f0f, 0x8421, 0x0007};
    const SearchSettings& settings = settings_for(TileKind::Alpha);
    const auto expect_same = [](const Members& members, const SubsetFit& a, const SubsetFit& b) {
        EXPECT_EQ(a.error, b.error);
        EXPECT_EQ(std::memcmp(a.q, b.q, sizeof a.q), 0);
        EXPECT_EQ(std::memcmp(a.p, b.p, sizeof a.p), 0);
        for (int k = 0; k < members.count; ++k)
            EXPECT_EQ(a.index[k], b.index[k]);
    };
    for (const auto& format : formats) {
        int hits = 0, moved = 0, carried_hits = 0;
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            for (const std::uint16_t mask : masks) {
                Members members;
                for (int i = 0; i < 16; ++i) {
                    if ((mask >> i) & 1)
                        members.texel[members.count++] = static_cast<std::uint8_t>(i);
                }
                SubsetWork work;
                SubsetFit start;
                fit_subset(tiles[t], members, format.format, Effort::Quick, settings, start, &work);
                for (int run = 0; run < 8; ++run) {
                    const int passes = 1 + run % 4, steps = run / 4;
                    SCOPED_TRACE(testing::Message()
                                 << format.name << " tile " << t << " mask " << mask << " passes "
                                 << passes << " steps " << steps);
                    // `every` also finds the indices of every trial, where the others judge
                    // trials by error and find the indices once.
                    SubsetFit quick = start, every = start, keyed = start;
                    hits += local_search(work, quick, passes, steps, true);
                    EXPECT_EQ(local_search(work, every, passes, steps, false, false), 0);
                    local_search(work, keyed, passes, steps, true, false);
                    expect_same(members, quick, every);
                    expect_same(members, quick, keyed);
                    moved += std::memcmp(start.q, quick.q, sizeof start.q) != 0;
                    SubsetFit searched = start;
                    local_search(work, searched, 1, steps, true);
                    SubsetFit carried = searched, cleared = searched, plain = searched;
                    cleared.searched_past = SubsetFit::k_not_searched;
                    const int left_out = local_search(work, carried, passes, steps, true);
                    carried_hits += left_out > local_search(work, cleared, passes, steps, true);
                    EXPECT_EQ(local_search(work, plain, passes, steps, false, false), 0);
                    expect_same(members, carried, cleared);
                    expect_same(members, carried, plain);
                }
            }
        }
        EXPECT_GT(hits, 0) << format.name;
        EXPECT_GT(moved, 0) << format.name;
        EXPECT_GT(carried_hits, 0) << format.name;
    }
}

// Endpoints are quantised to the stored value whose expanded value is nearest the target, the
// lower on a tie. Every endpoint format of the modes, on targets at each midpoint between two
// expanded values and a few float steps either side of it, at the ends of the range and on a
// grid between: the same value as the nearest found over all stored values in exact arithmetic.
TEST(Bc7Fit, EndpointsQuantiseToTheNearestValue) {
    const struct {
        int bits;
        PbitKind pbits;
    } formats[] = {{4, PbitKind::PerEndpoint}, {5, PbitKind::None},   {5, PbitKind::PerEndpoint},
                   {6, PbitKind::None},        {6, PbitKind::Shared}, {7, PbitKind::None},
                   {7, PbitKind::PerEndpoint}, {8, PbitKind::None}};
    for (const auto& fmt : formats) {
        const FitFormat format{0, 3, fmt.bits, fmt.pbits, 2};
        const bool pbit = fmt.pbits != PbitKind::None;
        for (int p = 0; p < (pbit ? 2 : 1); ++p) {
            const int max_q = (1 << fmt.bits) - 1;
            std::vector<float> targets = {0.0f, 255.0f, std::nextafter(255.0f, 0.0f)};
            for (int q = 0; q < max_q; ++q) {
                const float mid =
                    0.5f * static_cast<float>(expand_endpoint(q, p, fmt.bits, pbit) +
                                              expand_endpoint(q + 1, p, fmt.bits, pbit));
                float below = mid, above = mid;
                targets.push_back(mid);
                for (int step = 0; step < 3; ++step) {
                    below = std::nextafter(below, 0.0f);
                    above = std::nextafter(above, 256.0f);
                    targets.push_back(below);
                    targets.push_back(above);
                }
            }
            for (int k = 0; k <= 2550; ++k) targets.push_back(static_cast<float>(k) * 0.1f);
            for (const float t : targets) {
                int nearest = 0;
                double best = 1e9;
                for (int q = 0; q <= max_q; ++q) {
                    const double d = std::fabs(expand_endpoint(q, p, fmt.bits, pbit) - double{t});
                    if (d < best) {
                        best = d;
                        nearest = q;
                    }
                }
                EXPECT_EQ(nearest_stored_value(format, t, p), nearest)
                    << "bits " << fmt.bits << " p-bit " << p << " target " << t;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::bc7
