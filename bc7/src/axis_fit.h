#pragma once

// The first phase of the partition estimate, written once for any width of float lanes: V is
// simd4.h's F4 or simd8.h's F8 (the same operations, one IEEE single-precision operation per
// lane), so every width gives every partition the same bits. Lanes are partitions.

#include "partition_estimate.h"

namespace tarnwick::bc7 {

// Moments of a set of texels: count, sums of r, g, b, a, sums of the 10 products x_a * x_b;
// stored in 16 rows (four steps of four lanes), the last one zero.
constexpr int k_moment_rows = 16;

// Mean and principal axis per subset, V::k_width partitions per step: power iteration from the
// widest channel's row. The residual is the variance off the axis (trace minus the variance
// along it), the spread the variance along it. P groups of V::k_width partitions from `base` go side
// by side: the power iteration is a chain of dependent steps (each ending in a square root and
// a division), so independent groups in the same loop keep the processor busy while one waits.
// Every lane runs the same operations as a group alone would.
template <typename V, int C, int P>
void fit_axes_groups(const float moments[3][k_moment_rows][k_estimate_lanes], int subsets, int base,
                     AxisLanes& lanes) {
    const V zero = V::splat(0.0f), one = V::splat(1.0f);
    V residual[P], spread[P];
    for (int g = 0; g < P; ++g) residual[g] = spread[g] = zero;
    for (int s = 0; s < subsets; ++s) {
        V m[P][4], cov[P][4][4], v[P][4];
        for (int g = 0; g < P; ++g) {
            const int at = base + V::k_width * g;
            // A subset of padding only has no texels: its moments stay zero.
            const V inv = one / max4(V::load(&moments[s][0][at]), one);
            V sum[4];
            for (int c = 0; c < C; ++c) {
                sum[c] = V::load(&moments[s][1 + c][at]);
                m[g][c] = sum[c] * inv;
            }
            int k = 1 + C;
            for (int a = 0; a < C; ++a) {
                for (int b = a; b < C; ++b) {
                    cov[g][a][b] = V::load(&moments[s][k++][at]) - sum[a] * m[g][b];
                    cov[g][b][a] = cov[g][a][b];
                }
            }
            V widest = cov[g][0][0];
            for (int c = 0; c < C; ++c) v[g][c] = cov[g][0][c];
            for (int r = 1; r < C; ++r) {
                for (int c = 0; c < C; ++c) {
                    v[g][c] = select_gt(cov[g][r][r], widest, cov[g][r][c], v[g][c]);
                }
                widest = max4(cov[g][r][r], widest);
            }
        }
        for (int iter = 0; iter < 3; ++iter) {
            for (int g = 0; g < P; ++g) {
                V w[4];
                V norm = zero;
                for (int a = 0; a < C; ++a) {
                    w[a] = cov[g][a][0] * v[g][0];
                    for (int b = 1; b < C; ++b) w[a] = w[a] + cov[g][a][b] * v[g][b];
                    norm = norm + w[a] * w[a];
                }
                const V scale = select_gt(norm, V::splat(1e-20f), one / sqrt4(norm), zero);
                for (int c = 0; c < C; ++c) v[g][c] = w[c] * scale;
            }
        }
        for (int g = 0; g < P; ++g) {
            const int at = base + V::k_width * g;
            V along = zero, trace = zero;
            for (int a = 0; a < C; ++a) {
                V row = cov[g][a][0] * v[g][0];
                for (int b = 1; b < C; ++b) row = row + cov[g][a][b] * v[g][b];
                along = along + v[g][a] * row;
                trace = trace + cov[g][a][a];
            }
            // Both terms are clamped: for a single-colour subset they are zero up to rounding,
            // and a negative score would carry its sign bit into the ranking keys below,
            // which order non-negative floats only.
            const V off = trace - along;
            residual[g] = residual[g] + max4(off, zero);
            spread[g] = spread[g] + max4(along, zero);
            for (int c = 0; c < 4; ++c) {
                (c < C ? m[g][c] : zero).store(&lanes.mean[s][c][at]);
                (c < C ? v[g][c] : zero).store(&lanes.axis[s][c][at]);
            }
        }
    }
    for (int g = 0; g < P; ++g) {
        residual[g].store(&lanes.residual[base + V::k_width * g]);
        spread[g].store(&lanes.spread[base + V::k_width * g]);
    }
}

}  // namespace tarnwick::bc7
