// Built with -mavx2 (bc7/CMakeLists.txt) on x86-64 only: the partition estimate's phases
// eight partitions per lane step.
#include "axis_fit.h"
#include "simd8.h"
#include "snap_error.h"
#include "tables.h"
#include "wide_lanes.h"

#include <immintrin.h>

namespace tarnwick::bc7 {
namespace {

// Per partition lane and group of four texels, the nibble that marks which of the four the
// lane's subset 1 (or 2) holds: [0] subset 1 of the two-subset table, [1] and [2] subsets 1 and
// 2 of the three-subset one. Bit 3 of the nibble is also moved to the sign bit, which picks the
// upper half of the nibble's sums.
struct NibbleLanes {
    alignas(32) std::int32_t nibble[3][4][k_estimate_lanes];
    alignas(32) std::int32_t upper[3][4][k_estimate_lanes];
};

constexpr NibbleLanes make_nibble_lanes() {
    NibbleLanes lanes{};
    for (int p = 0; p < k_estimate_lanes; ++p) {
        for (int i = 0; i < 16; ++i) {
            const int bit = 1 << (i % 4);
            if (k_partition2[p][i] == 1) lanes.nibble[0][i / 4][p] |= bit;
            if (k_partition3[p][i] == 1) lanes.nibble[1][i / 4][p] |= bit;
            if (k_partition3[p][i] == 2) lanes.nibble[2][i / 4][p] |= bit;
        }
        for (int t = 0; t < 3; ++t) {
            for (int g = 0; g < 4; ++g) {
                lanes.upper[t][g][p] = (lanes.nibble[t][g][p] & 8) ? -1 : 0;
            }
        }
    }
    return lanes;
}

constexpr NibbleLanes k_nibble_lanes = make_nibble_lanes();

// Lane n of row t: all ones when bit t of n is set (n = 0..7).
alignas(32) constexpr std::int32_t k_nibble_bits[3][8] = {
    {0, -1, 0, -1, 0, -1, 0, -1}, {0, 0, -1, -1, 0, 0, -1, -1}, {0, 0, 0, 0, -1, -1, -1, -1}};

// Sums of row `k` of subset `table`'s lanes for partitions [from, to), from the sums of each
// group's 16 nibbles (`sums[g][k]`: nibbles 0..7, then 8..15): per group a lookup in either half.
void subset_rows(const __m256 (*sums)[k_moment_rows][2], int rows, int table, int from, int to,
                 float out[k_moment_rows][k_estimate_lanes]) {
    for (int base = from; base < to; base += 8) {
        __m256i nibble[4];
        __m256 upper[4];
        for (int g = 0; g < 4; ++g) {
            nibble[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(&k_nibble_lanes.nibble[table][g][base]));
            upper[g] = _mm256_load_ps(reinterpret_cast<const float*>(&k_nibble_lanes.upper[table][g][base]));
        }
        for (int k = 0; k < rows; ++k) {
            __m256 total = _mm256_setzero_ps();
            for (int g = 0; g < 4; ++g) {
                const __m256 low = _mm256_permutevar8x32_ps(sums[g][k][0], nibble[g]);
                const __m256 high = _mm256_permutevar8x32_ps(sums[g][k][1], nibble[g]);
                total = _mm256_add_ps(total, _mm256_blendv_ps(low, high, upper[g]));
            }
            _mm256_storeu_ps(&out[k][base], total);
        }
    }
}

}  // namespace

// Each group of four texels gets the sums of its 16 subsets (nibbles) for every row, and each
// partition lane looks up its subset's nibble of every group. Sums of small integers, exact in
// float whatever their order.
void partition_moments_wide(const float texel_moments[16][k_moment_rows], int rows, int subsets,
                            int from, int to, float moments[3][k_moment_rows][k_estimate_lanes]) {
    __m256 sums[4][k_moment_rows][2];
    __m256 all[k_moment_rows];
    const __m256 bit0 = _mm256_load_ps(reinterpret_cast<const float*>(k_nibble_bits[0]));
    const __m256 bit1 = _mm256_load_ps(reinterpret_cast<const float*>(k_nibble_bits[1]));
    const __m256 bit2 = _mm256_load_ps(reinterpret_cast<const float*>(k_nibble_bits[2]));
    for (int k = 0; k < rows; ++k) {
        for (int g = 0; g < 4; ++g) {
            const float* t = &texel_moments[4 * g][k];
            const __m256 v0 = _mm256_set1_ps(t[0]), v1 = _mm256_set1_ps(t[k_moment_rows]);
            const __m256 v2 = _mm256_set1_ps(t[2 * k_moment_rows]);
            const __m256 v3 = _mm256_set1_ps(t[3 * k_moment_rows]);
            const __m256 low = _mm256_add_ps(_mm256_add_ps(_mm256_and_ps(bit0, v0), _mm256_and_ps(bit1, v1)),
                                             _mm256_and_ps(bit2, v2));
            sums[g][k][0] = low;
            sums[g][k][1] = _mm256_add_ps(low, v3);
        }
        // Lane 7 of the upper half holds each group's whole sum.
        all[k] = _mm256_add_ps(_mm256_add_ps(sums[0][k][1], sums[1][k][1]),
                               _mm256_add_ps(sums[2][k][1], sums[3][k][1]));
        all[k] = _mm256_permutevar8x32_ps(all[k], _mm256_set1_epi32(7));
    }
    subset_rows(sums, rows, subsets == 2 ? 0 : 1, from, to, moments[1]);
    if (subsets == 3) subset_rows(sums, rows, 2, from, to, moments[2]);
    for (int k = 0; k < rows; ++k) {
        for (int base = from; base < to; base += 8) {
            __m256 rest = _mm256_sub_ps(all[k], _mm256_loadu_ps(&moments[1][k][base]));
            if (subsets == 3) rest = _mm256_sub_ps(rest, _mm256_loadu_ps(&moments[2][k][base]));
            _mm256_storeu_ps(&moments[0][k][base], rest);
        }
    }
}

int fit_axes_wide(int channels, const float moments[3][16][k_estimate_lanes], int subsets,
                  int from, int to, AxisLanes& lanes) {
    int base = from;
    if (channels == 3) {
        for (; base + 16 <= to; base += 16) fit_axes_groups<F8, 3, 2>(moments, subsets, base, lanes);
        for (; base + 8 <= to; base += 8) fit_axes_groups<F8, 3, 1>(moments, subsets, base, lanes);
    } else {
        for (; base + 16 <= to; base += 16) fit_axes_groups<F8, 4, 2>(moments, subsets, base, lanes);
        for (; base + 8 <= to; base += 8) fit_axes_groups<F8, 4, 1>(moments, subsets, base, lanes);
    }
    return base;
}

void snap_errors_wide(const float x[16][4], std::uint16_t real, const AxisLanes& lanes,
                      int subsets, const int part[8], float snap4[8], float snap8[8]) {
    snap_errors<F8>(x, real, lanes, subsets, part, snap4, snap8);
}

}  // namespace tarnwick::bc7
