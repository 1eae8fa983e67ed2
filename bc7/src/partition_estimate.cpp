#include "partition_estimate.h"

#include <cstdint>
#include <cstring>

#include "axis_fit.h"
#include "simd4.h"
#include "snap_error.h"
#include "wide_lanes.h"
#include "tables.h"

namespace tarnwick::bc7 {
namespace {

// Texels of subsets 1 and 2 of each partition as 16-bit masks (bit i = texel i), from the
// BPTC partition tables.
struct PartitionMasks {
    std::uint16_t subset1[64];
    std::uint16_t subset2[64];
};

constexpr PartitionMasks make_masks(int subsets) {
    PartitionMasks masks{};
    for (int p = 0; p < 64; ++p) {
        for (int i = 0; i < 16; ++i) {
            const int s = subsets == 2 ? k_partition2[p][i] : k_partition3[p][i];
            if (s == 1) masks.subset1[p] = static_cast<std::uint16_t>(masks.subset1[p] | (1u << i));
            if (s == 2) masks.subset2[p] = static_cast<std::uint16_t>(masks.subset2[p] | (1u << i));
        }
    }
    return masks;
}

constexpr PartitionMasks k_masks2 = make_masks(2);
constexpr PartitionMasks k_masks3 = make_masks(3);



// The lowest set bit of each nibble (0 for none).
constexpr int k_lowest_bit[16] = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
constexpr int k_lanes = k_estimate_lanes;
// Share of the even-spread index error added to the snapping error (see below).
constexpr float k_spread_weight = 0.4f;
// Most partitions that get the snapping estimate.
constexpr int k_snapped = 16;

void load_texels(const Texels& t, float x[16][4]) {
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) x[i][c] = static_cast<float>(t.v[i][c]);
    }
}

// Moments of every subset of partitions [from, count), from sums over 4-texel groups for all 16
// subsets of each group. Sums of small integers: exact in float. Four moments per lane step, the
// same additions in the same order per moment, then turned into four partitions per step.
// Texels outside `real` (padding) have zero moments, so they belong to no subset.
template <int C>
void partition_moments(const float x[16][4], std::uint16_t real, int subsets, int from, int count,
                       float moments[3][k_moment_rows][k_lanes]) {
    const PartitionMasks& masks = subsets == 2 ? k_masks2 : k_masks3;
    constexpr int used = 1 + C + C * (C + 1) / 2;
    constexpr int steps = (used + 3) / 4;  // of four moments
    float texel_moments[16][k_moment_rows] = {};
    for (int i = 0; i < 16; ++i) {
        if (!((real >> i) & 1)) continue;
        texel_moments[i][0] = 1.0f;
        for (int c = 0; c < C; ++c) texel_moments[i][1 + c] = x[i][c];
        int k = 1 + C;
        for (int a = 0; a < C; ++a) {
            for (int b = a; b < C; ++b) texel_moments[i][k++] = x[i][a] * x[i][b];
        }
    }
    // Eight partitions per lane step where the CPU has AVX2 (the rows past `used` are never
    // read); the same sums, so the same bits.
    if (wide_lanes_ready() && from % 8 == 0 && count % 8 == 0) {
        partition_moments_wide(texel_moments, used, subsets, from, count, moments);
        return;
    }
    // group[g][nib]: the moments of the texels of group g (texels 4g..4g+3) in the mask nib,
    // each the moments of nib without its lowest texel plus that texel's.
    float group[4][16][k_moment_rows];
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < k_moment_rows; ++k) group[g][0][k] = 0.0f;
        for (int nib = 1; nib < 16; ++nib) {
            const float* rest = group[g][nib & (nib - 1)];
            const float* texel = texel_moments[4 * g + k_lowest_bit[nib]];
            for (int step = 0; step < steps; ++step) {
                (F4::load(rest + 4 * step) + F4::load(texel + 4 * step))
                    .store(&group[g][nib][4 * step]);
            }
        }
    }
    F4 total[4];
    for (int step = 0; step < steps; ++step) {
        total[step] = F4::load(&group[0][15][4 * step]) + F4::load(&group[1][15][4 * step]) +
                      F4::load(&group[2][15][4 * step]) + F4::load(&group[3][15][4 * step]);
    }
    const auto subset_sums = [&](std::uint16_t mask, int step) {
        const int at = 4 * step;
        return F4::load(&group[0][mask & 15][at]) + F4::load(&group[1][(mask >> 4) & 15][at]) +
               F4::load(&group[2][(mask >> 8) & 15][at]) + F4::load(&group[3][mask >> 12][at]);
    };
    for (int base = from; base < count; base += 4) {
        for (int step = 0; step < steps; ++step) {
            // Rows: partitions base..base+3, lanes: four moments; transposed to moments by
            // partition lanes.
            F4 s1[4], rest[4];
            for (int l = 0; l < 4; ++l) {
                s1[l] = subset_sums(masks.subset1[base + l], step);
                rest[l] = total[step] - s1[l];
            }
            F4 s2[4];
            if (subsets == 3) {
                for (int l = 0; l < 4; ++l) {
                    s2[l] = subset_sums(masks.subset2[base + l], step);
                    rest[l] = rest[l] - s2[l];
                }
                transpose4(s2[0], s2[1], s2[2], s2[3]);
            }
            transpose4(s1[0], s1[1], s1[2], s1[3]);
            transpose4(rest[0], rest[1], rest[2], rest[3]);
            for (int r = 0; r < 4; ++r) {
                const int k = 4 * step + r;
                s1[r].store(&moments[1][k][base]);
                rest[r].store(&moments[0][k][base]);
                if (subsets == 3) s2[r].store(&moments[2][k][base]);
            }
        }
    }
}

template <int C>
void fit_axes(const float moments[3][k_moment_rows][k_lanes], int subsets, int from, int count,
              AxisLanes& lanes) {
    int base = wide_lanes_ready() ? fit_axes_wide(C, moments, subsets, from, count, lanes) : from;
    for (; base + 8 <= count; base += 8) fit_axes_groups<F4, C, 2>(moments, subsets, base, lanes);
    for (; base < count; base += 4) fit_axes_groups<F4, C, 1>(moments, subsets, base, lanes);
}

std::uint64_t pack_rank(float score, int partition) {
    std::uint32_t bits;
    std::memcpy(&bits, &score, sizeof bits);
    return (static_cast<std::uint64_t>(bits) << 6) | static_cast<std::uint64_t>(partition);
}

// Insertion sort of a short list.
void sort_ranks(std::uint64_t* ranks, int n) {
    for (int i = 1; i < n; ++i) {
        const std::uint64_t key = ranks[i];
        int j = i;
        while (j > 0 && ranks[j - 1] > key) {
            ranks[j] = ranks[j - 1];
            --j;
        }
        ranks[j] = key;
    }
}

// The `keep` lowest of residual + weight * spread over [0, count), as sorted packed ranks.
void rank_lowest(const float* residual, const float* spread, float weight, int count, int keep,
                 std::uint64_t* ranked) {
    for (int p = 0; p < keep; ++p) ranked[p] = pack_rank(residual[p] + spread[p] * weight, p);
    sort_ranks(ranked, keep);
    for (int p = keep; p < count; ++p) {
        const std::uint64_t key = pack_rank(residual[p] + spread[p] * weight, p);
        if (key >= ranked[keep - 1]) continue;
        int j = keep - 1;
        while (j > 0 && ranked[j - 1] > key) {
            ranked[j] = ranked[j - 1];
            --j;
        }
        ranked[j] = key;
    }
}

}  // namespace

// Two phases: a principal axis per subset for every partition, ranked by off-axis residual
// plus a share of the spread along the axis; then the snapping estimate for the best few.
// Every lane runs the same IEEE operations in every build, so the ranking is deterministic, and
// each lane depends on its own partition only: results kept in `work` from an earlier estimate
// of the same tile are the very values a new computation would give.
void estimate_partitions(const Texels& t, int subsets, int count, int wanted, EstimateWork& work,
                         PartitionEstimate& out) {
    float x[16][4];
    load_texels(t, x);
    AxisLanes& lanes = work.lanes;
    if (work.fitted < count) {
        // Opaque tiles (or any constant alpha) need only the colour channels.
        bool constant_alpha = true;
        int first = 0;
        while (!((t.real >> first) & 1)) ++first;
        for (int i = first + 1; i < 16; ++i) {
            constant_alpha =
                constant_alpha && (!((t.real >> i) & 1) || t.v[i][3] == t.v[first][3]);
        }
        float moments[3][k_moment_rows][k_lanes];
        if (constant_alpha) {
            partition_moments<3>(x, t.real, subsets, work.fitted, count, moments);
            fit_axes<3>(moments, subsets, work.fitted, count, lanes);
        } else {
            partition_moments<4>(x, t.real, subsets, work.fitted, count, moments);
            fit_axes<4>(moments, subsets, work.fitted, count, lanes);
        }
        work.fitted = count;
    }

    // The snapped few are the lowest first scores, ties to the lower partition number: scores
    // are non-negative, so their float bits order like the values, and the partition number
    // below them breaks ties.
    if (wanted > k_snapped) wanted = k_snapped;
    const int snapped = count < wanted ? count : wanted;
    std::uint64_t ranked[k_snapped];
    rank_lowest(lanes.residual, lanes.spread, k_spread_weight / 9.0f, count, snapped, ranked);
    int chosen[k_snapped];
    for (int k = 0; k < snapped; ++k) chosen[k] = static_cast<int>(ranked[k] & 63);
    // Snapping errors of the chosen partitions not yet known, four lanes at a time (a short
    // last group repeats its last partition).
    int todo[k_snapped];
    int todo_count = 0;
    for (int k = 0; k < snapped; ++k) {
        if (!((work.snapped >> chosen[k]) & 1)) todo[todo_count++] = chosen[k];
    }
    const int width = wide_lanes_ready() ? 8 : 4;
    for (int k = 0; k < todo_count; k += width) {
        int part[8];
        for (int l = 0; l < width; ++l) part[l] = todo[k + l < todo_count ? k + l : todo_count - 1];
        float s4[8], s8[8];
        if (width == 8) {
            snap_errors_wide(x, t.real, lanes, subsets, part, s4, s8);
        } else {
            snap_errors<F4>(x, t.real, lanes, subsets, part, s4, s8);
        }
        for (int l = 0; l < width; ++l) {
            work.snap4[part[l]] = s4[l];
            work.snap8[part[l]] = s8[l];
            work.snapped |= std::uint64_t{1} << part[l];
        }
    }
    float error4[k_snapped], error8[k_snapped];
    for (int k = 0; k < snapped; ++k) {
        const int p = chosen[k];
        // Plus a share of the variance along the axis over the squared step count (the mean
        // index error of an even spread): where snapping is exact for many partitions at once,
        // as in low-contrast tiles with few distinct values, it still ranks them.
        error4[k] = lanes.residual[p] + work.snap4[p] + lanes.spread[p] * (k_spread_weight / 9.0f);
        error8[k] = lanes.residual[p] + work.snap8[p] + lanes.spread[p] * (k_spread_weight / 49.0f);
    }
    out.count = snapped;
    for (int k = 0; k < snapped; ++k) {
        out.by4[k] = pack_rank(error4[k], chosen[k]);
        out.by8[k] = pack_rank(error8[k], chosen[k]);
    }
    sort_ranks(out.by4, snapped);
    sort_ranks(out.by8, snapped);
}

void estimate_partitions(const Texels& t, int subsets, int count, int wanted,
                         PartitionEstimate& out) {
    EstimateWork work;
    estimate_partitions(t, subsets, count, wanted, work, out);
}

}  // namespace tarnwick::bc7
