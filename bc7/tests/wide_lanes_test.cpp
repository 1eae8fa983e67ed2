// The AVX2 kernels against the lanes they stand in for: the partition estimate's moments, axis
// fits and snapping errors, bit for bit, on moments of random subsets of random texels (the palette search has its own
// test in palette_keys_test.cpp). Skipped where the CPU or the build has no AVX2 kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "axis_fit.h"
#include "simd4.h"
#include "snap_error.h"
#include "tables.h"
#include "wide_lanes.h"

namespace tarnwick::bc7 {
namespace {

using Moments = float[3][k_moment_rows][k_estimate_lanes];

// Moments laid out as the estimate lays them out: count, C channel sums, then the products
// x_a x_b for a <= b, per subset and partition lane. Some subsets are left empty, some are a
// single colour, as real tiles have them.
void random_moments(std::mt19937& rng, int channels, Moments& moments) {
    std::memset(moments, 0, sizeof(Moments));
    std::uniform_int_distribution<int> value(0, 255), count(0, 16), kind(0, 5);
    for (int s = 0; s < 3; ++s) {
        for (int p = 0; p < k_estimate_lanes; ++p) {
            const int n = kind(rng) == 0 ? 0 : count(rng);
            const bool flat = kind(rng) == 0;
            int first[4];
            for (int c = 0; c < 4; ++c) first[c] = value(rng);
            for (int i = 0; i < n; ++i) {
                float x[4];
                for (int c = 0; c < 4; ++c) x[c] = static_cast<float>(flat ? first[c] : value(rng));
                moments[s][0][p] += 1.0f;
                for (int c = 0; c < channels; ++c) moments[s][1 + c][p] += x[c];
                int k = 1 + channels;
                for (int a = 0; a < channels; ++a) {
                    for (int b = a; b < channels; ++b) moments[s][k++][p] += x[a] * x[b];
                }
            }
        }
    }
}

TEST(WideLanes, AxisFitsMatchFourLanes) {
    if (!wide_lanes_ready()) GTEST_SKIP() << "this CPU or build has no AVX2 kernels";
    std::mt19937 rng(8);
    for (int trial = 0; trial < 200; ++trial) {
        const int channels = trial % 2 ? 4 : 3;
        const int subsets = 2 + (trial / 2) % 2;
        // Whole runs of 16 and 8 partitions, and a start past zero (the estimate extends).
        const int from = (trial / 4) % 3 == 2 ? 16 : 0;
        const int to = (trial / 4) % 3 == 1 ? 40 : 64;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << channels << " channels, "
                                        << subsets << " subsets, [" << from << ", " << to << ")");
        static Moments moments;
        random_moments(rng, channels, moments);
        static AxisLanes narrow, wide;
        std::memset(&narrow, 0, sizeof narrow);
        std::memset(&wide, 0, sizeof wide);
        for (int base = from; base < to; base += 4) {
            if (channels == 3) fit_axes_groups<F4, 3, 1>(moments, subsets, base, narrow);
            if (channels == 4) fit_axes_groups<F4, 4, 1>(moments, subsets, base, narrow);
        }
        ASSERT_EQ(fit_axes_wide(channels, moments, subsets, from, to, wide), to);
        ASSERT_EQ(std::memcmp(&narrow, &wide, sizeof narrow), 0);
    }
}

// The moments of every partition's subsets, looked up from each group of four texels' subset
// sums, against the sums over each subset's texels taken one by one: exact integers, so the
// very same floats. Padding texels (zero moments) belong to no subset.
TEST(WideLanes, PartitionMomentsMatchTexelSums) {
    if (!wide_lanes_ready()) GTEST_SKIP() << "this CPU or build has no AVX2 kernels";
    std::mt19937 rng(10);
    std::uniform_int_distribution<int> value(0, 255), mask(1, 0xffff);
    for (int trial = 0; trial < 120; ++trial) {
        const int channels = trial % 2 ? 4 : 3;
        const int subsets = 2 + (trial / 2) % 2;
        const int rows = 1 + channels + channels * (channels + 1) / 2;
        // The runs an estimate asks for: mode 0's first 16, the 48 mode 2 adds, all 64.
        const int from = (trial / 4) % 3 == 1 ? 16 : 0;
        const int to = (trial / 4) % 3 == 0 ? 16 : 64;
        const std::uint16_t real = trial % 5 ? 0xffff : static_cast<std::uint16_t>(mask(rng));
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << channels << " channels, "
                                        << subsets << " subsets, [" << from << ", " << to << ")");
        // Saturated texels too, where the products are largest.
        float texel_moments[16][k_moment_rows] = {};
        for (int i = 0; i < 16; ++i) {
            if (!((real >> i) & 1)) continue;
            int x[4];
            for (int& c : x) c = trial % 7 == 0 ? 255 : value(rng);
            texel_moments[i][0] = 1.0f;
            for (int c = 0; c < channels; ++c) texel_moments[i][1 + c] = static_cast<float>(x[c]);
            int k = 1 + channels;
            for (int a = 0; a < channels; ++a) {
                for (int b = a; b < channels; ++b)
                    texel_moments[i][k++] = static_cast<float>(x[a] * x[b]);
            }
        }
        static Moments wide;
        std::memset(wide, 0, sizeof wide);
        partition_moments_wide(texel_moments, rows, subsets, from, to, wide);
        for (int p = from; p < to; ++p) {
            for (int s = 0; s < subsets; ++s) {
                for (int k = 0; k < rows; ++k) {
                    float sum = 0.0f;
                    for (int i = 0; i < 16; ++i) {
                        const int of = subsets == 2 ? k_partition2[p][i] : k_partition3[p][i];
                        if (of == s) sum += texel_moments[i][k];
                    }
                    ASSERT_EQ(sum, wide[s][k][p]) << "partition " << p << ", subset " << s << ", row " << k;
                }
            }
        }
        // Nothing outside [from, to) is written.
        for (int s = 0; s < 3; ++s) {
            for (int k = 0; k < k_moment_rows; ++k) {
                for (int p = 0; p < k_estimate_lanes; ++p) {
                    if (p >= from && p < to && s < subsets && k < rows) continue;
                    ASSERT_EQ(wide[s][k][p], 0.0f);
                }
            }
        }
    }
}

TEST(WideLanes, SnappingErrorsMatchFourLanes) {
    if (!wide_lanes_ready()) GTEST_SKIP() << "this CPU or build has no AVX2 kernels";
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> value(0, 255), partition(0, 63), mask(1, 0xffff);
    for (int trial = 0; trial < 200; ++trial) {
        const int channels = trial % 2 ? 4 : 3;
        const int subsets = 2 + (trial / 2) % 2;
        // Every texel real, or a tile at a picture's edge.
        const std::uint16_t real = trial % 3 ? 0xffff : static_cast<std::uint16_t>(mask(rng));
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << subsets << " subsets");
        static Moments moments;
        random_moments(rng, channels, moments);
        static AxisLanes lanes;
        ASSERT_EQ(fit_axes_wide(channels, moments, subsets, 0, 64, lanes), 64);
        float x[16][4];
        for (auto& texel : x) {
            for (float& c : texel) c = static_cast<float>(value(rng));
        }
        int part[8];
        for (int& p : part) p = partition(rng);
        float narrow4[8], narrow8[8], wide4[8], wide8[8];
        snap_errors<F4>(x, real, lanes, subsets, part, narrow4, narrow8);
        snap_errors<F4>(x, real, lanes, subsets, part + 4, narrow4 + 4, narrow8 + 4);
        snap_errors_wide(x, real, lanes, subsets, part, wide4, wide8);
        ASSERT_EQ(std::memcmp(narrow4, wide4, sizeof wide4), 0);
        ASSERT_EQ(std::memcmp(narrow8, wide8, sizeof wide8), 0);
    }
}

}  // namespace
}  // namespace tarnwick::bc7
