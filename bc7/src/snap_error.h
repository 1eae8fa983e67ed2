#pragma once

// The second phase of the partition estimate, written once for any width of float lanes (V is
// simd4.h's F4 or simd8.h's F8, as in axis_fit.h): the same bits at every width.

#include <cstdint>

#include "partition_estimate.h"
#include "tables.h"

namespace tarnwick::bc7 {

// The same membership as 1.0 / 0.0 per partition and texel, for lane selects.
struct Membership {
    float in1[64][16];
    float in2[64][16];
};

constexpr Membership make_membership(int subsets) {
    Membership m{};
    for (int p = 0; p < 64; ++p) {
        for (int i = 0; i < 16; ++i) {
            const int s = subsets == 2 ? k_partition2[p][i] : k_partition3[p][i];
            m.in1[p][i] = s == 1 ? 1.0f : 0.0f;
            m.in2[p][i] = s == 2 ? 1.0f : 0.0f;
        }
    }
    return m;
}

constexpr Membership k_membership2 = make_membership(2);
constexpr Membership k_membership3 = make_membership(3);

// The error of snapping each texel's position along its subset's axis to 4 or 8 even steps
// between the subset's extremes: the index part of a real fit, before endpoint rounding.
// Lanes are the partitions part[0..W), gathered from the first phase; their errors go to
// snap4_out and snap8_out.
template <typename V>
void snap_errors(const float x[16][4], std::uint16_t real, const AxisLanes& lanes, int subsets,
                 const int part[], float snap4_out[], float snap8_out[]) {
    constexpr int W = V::k_width;
    const Membership& member = subsets == 2 ? k_membership2 : k_membership3;
    const V zero = V::splat(0.0f), half = V::splat(0.5f), one = V::splat(1.0f);
    V axis[3][4];
    V offset[3];
    for (int s = 0; s < subsets; ++s) {
        V mean[4];
        for (int c = 0; c < 4; ++c) {
            float a[W], m[W];
            for (int l = 0; l < W; ++l) {
                a[l] = lanes.axis[s][c][part[l]];
                m[l] = lanes.mean[s][c][part[l]];
            }
            axis[s][c] = V::load(a);
            mean[c] = V::load(m);
        }
        offset[s] = mean[0] * axis[s][0] + mean[1] * axis[s][1] + mean[2] * axis[s][2] +
                    mean[3] * axis[s][3];
    }
    V in1[16], in2[16], proj[16];
    V lo[3], hi[3];
    const V big = V::splat(1e30f);
    for (int s = 0; s < 3; ++s) {
        lo[s] = big;
        hi[s] = zero - big;
    }
    for (int i = 0; i < 16; ++i) {
        if (!((real >> i) & 1)) continue;  // padding takes no part
        float m1[W], m2[W];
        for (int l = 0; l < W; ++l) {
            m1[l] = member.in1[part[l]][i];
            m2[l] = member.in2[part[l]][i];
        }
        in1[i] = V::load(m1);
        in2[i] = V::load(m2);
        // Position along the axis as x . axis - mean . axis, for each subset, then the member's.
        V along[3];
        for (int s = 0; s < subsets; ++s) {
            along[s] = V::splat(x[i][0]) * axis[s][0] + V::splat(x[i][1]) * axis[s][1] +
                       V::splat(x[i][2]) * axis[s][2] + V::splat(x[i][3]) * axis[s][3] -
                       offset[s];
        }
        V pr = select_gt(in1[i], half, along[1], along[0]);
        if (subsets == 3) pr = select_gt(in2[i], half, along[2], pr);
        proj[i] = pr;
        const V in0 = one - in1[i] - in2[i];
        lo[0] = min4(select_gt(in0, half, pr, big), lo[0]);
        hi[0] = max4(select_gt(in0, half, pr, zero - big), hi[0]);
        lo[1] = min4(select_gt(in1[i], half, pr, big), lo[1]);
        hi[1] = max4(select_gt(in1[i], half, pr, zero - big), hi[1]);
        if (subsets == 3) {
            lo[2] = min4(select_gt(in2[i], half, pr, big), lo[2]);
            hi[2] = max4(select_gt(in2[i], half, pr, zero - big), hi[2]);
        }
    }
    V snap4 = zero, snap8 = zero;
    for (int i = 0; i < 16; ++i) {
        if (!((real >> i) & 1)) continue;
        V l = select_gt(in1[i], half, lo[1], lo[0]);
        V h = select_gt(in1[i], half, hi[1], hi[0]);
        if (subsets == 3) {
            l = select_gt(in2[i], half, lo[2], l);
            h = select_gt(in2[i], half, hi[2], h);
        }
        const V range = h - l;
        const V u = select_gt(range, zero, (proj[i] - l) / range, zero);
        const V u4 = u * V::splat(3.0f), u8 = u * V::splat(7.0f);
        const V f4 = (u4 - round_positive(u4)) * range;
        const V f8 = (u8 - round_positive(u8)) * range;
        snap4 = snap4 + f4 * f4 * V::splat(1.0f / 9.0f);
        snap8 = snap8 + f8 * f8 * V::splat(1.0f / 49.0f);
    }
    snap4.store(snap4_out);
    snap8.store(snap8_out);
}

}  // namespace tarnwick::bc7
