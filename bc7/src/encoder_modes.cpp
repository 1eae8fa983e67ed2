#include "encoder_modes.h"

#include <cmath>

#include "simd4.h"

namespace tarnwick::bc7 {
namespace {

FitFormat color_format(int mode, int selection) {
    const ModeInfo& m = k_modes[mode];
    const PbitKind pbits = m.endpoint_pbits ? PbitKind::per_endpoint
                                            : (m.shared_pbits ? PbitKind::shared : PbitKind::none);
    int index_bits = m.index_bits;
    if (mode == 4 && selection) index_bits = m.index2_bits;
    // Modes 6 and 7 store alpha with the colour bits and share the indices: fit all four.
    const int channels = (m.alpha_bits && m.index2_bits == 0) ? 4 : 3;
    return FitFormat{0, channels, m.color_bits, pbits, index_bits};
}

FitFormat alpha_format(int mode, int selection) {
    const ModeInfo& m = k_modes[mode];
    const int index_bits = (mode == 4 && selection) ? m.index_bits : m.index2_bits;
    return FitFormat{3, 1, m.alpha_bits, PbitKind::none, index_bits};
}

void copy_fit(const SubsetFit& fit, const FitFormat& f, int subset, BlockFields& fields,
              std::uint8_t* indices, const Members& members) {
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < f.channels; ++c) {
            fields.endpoints[subset][e][f.first_channel + c] = fit.q[e][c];
        }
        if (f.pbits != PbitKind::none) fields.pbits[subset][e] = fit.p[e];
    }
    for (int k = 0; k < members.count; ++k) {
        indices[members.texel[k]] = fit.index[members.texel[k]];
    }
}

// Modes 6 and 7 keep alpha 255 (or 0) exact only with p-bit 1 (or 0): a subset whose alpha is
// all 255 or all 0 is fitted with that p-bit, so opaque and cut-out texels stay exact.
int constant_alpha_pbit(const Texels& t, const Members& m) {
    const int a = t.v[m.texel[0]][3];
    if (a != 0 && a != 255) return -1;
    for (int k = 1; k < m.count; ++k) {
        if (t.v[m.texel[k]][3] != a) return -1;
    }
    return a == 255 ? 1 : 0;
}

}  // namespace

void encode_config(const Texels& source, const ModeConfig& config, Effort effort,
                   Candidate& out) {
    const ModeInfo& m = k_modes[config.mode];
    BlockFields& fields = out.fields;
    fields = BlockFields{};
    fields.mode = config.mode;
    fields.partition = config.partition;
    fields.rotation = config.rotation;
    fields.selection = config.selection;

    // Rotation swaps a colour channel with alpha before fitting (BPTC modes 4 and 5).
    Texels texels = source;
    if (config.rotation) {
        for (int i = 0; i < 16; ++i) {
            const int t = texels.v[i][3];
            texels.v[i][3] = texels.v[i][config.rotation - 1];
            texels.v[i][config.rotation - 1] = t;
        }
    }

    Members members[3];
    for (int i = 0; i < 16; ++i) {
        Members& s = members[subset_of(config.mode, config.partition, i)];
        s.texel[s.count++] = static_cast<std::uint8_t>(i);
    }

    const FitFormat cf = color_format(config.mode, config.selection);
    std::int64_t error = 0;
    for (int s = 0; s < m.subsets; ++s) {
        FitFormat sf = cf;
        if (cf.channels == 4) sf.forced_pbit = constant_alpha_pbit(texels, members[s]);
        SubsetFit fit;
        fit_subset(texels, members[s], sf, effort, fit);
        copy_fit(fit, cf, s, fields, fields.indices, members[s]);
        error += fit.error;
    }
    if (m.index2_bits) {
        const FitFormat af = alpha_format(config.mode, config.selection);
        SubsetFit fit;
        fit_subset(texels, members[0], af, effort, fit);
        copy_fit(fit, af, 0, fields, fields.alpha_indices, members[0]);
        error += fit.error;
    } else if (m.alpha_bits == 0) {
        // Modes 0-3 decode alpha as 255.
        for (int i = 0; i < 16; ++i) {
            const int d = 255 - texels.v[i][3];
            error += d * d;
        }
    }
    out.error = error;
}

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

// Moments of a set of texels: count, sums of r, g, b, a, sums of the 10 products x_a * x_b.
constexpr int k_moments = 15;
constexpr int k_lanes = 64;

}  // namespace

// Subset membership of every texel as 1.0 / 0.0 per partition, for lane selects.
struct MembershipLanes {
    float in1[16][64];
    float in2[16][64];
};

constexpr MembershipLanes make_membership(int subsets) {
    MembershipLanes lanes{};
    for (int p = 0; p < 64; ++p) {
        for (int i = 0; i < 16; ++i) {
            const int s = subsets == 2 ? k_partition2[p][i] : k_partition3[p][i];
            lanes.in1[i][p] = s == 1 ? 1.0f : 0.0f;
            lanes.in2[i][p] = s == 2 ? 1.0f : 0.0f;
        }
    }
    return lanes;
}

constexpr MembershipLanes k_membership2 = make_membership(2);
constexpr MembershipLanes k_membership3 = make_membership(3);

// Estimates four partitions at a time, one per lane. Moments are sums of small integers, exact
// in float; everything else is the same IEEE operations in every lane and build.
void estimate_partitions(const Texels& t, int subsets, int count, PartitionEstimate& out) {
    const PartitionMasks& masks = subsets == 2 ? k_masks2 : k_masks3;
    const MembershipLanes& member = subsets == 2 ? k_membership2 : k_membership3;
    float x[16][4];
    float texel_moments[16][k_moments];
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) x[i][c] = static_cast<float>(t.v[i][c]);
        texel_moments[i][0] = 1.0f;
        for (int c = 0; c < 4; ++c) texel_moments[i][1 + c] = x[i][c];
        int k = 5;
        for (int a = 0; a < 4; ++a) {
            for (int b = a; b < 4; ++b) texel_moments[i][k++] = x[i][a] * x[i][b];
        }
    }
    // Sums over each 4-texel group for all 16 subsets of the group, then per partition.
    float group[4][16][k_moments];
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < k_moments; ++k) group[g][0][k] = 0.0f;
        for (int nib = 1; nib < 16; ++nib) {
            int low = 0;
            while (((nib >> low) & 1) == 0) ++low;
            for (int k = 0; k < k_moments; ++k) {
                group[g][nib][k] = group[g][nib & (nib - 1)][k] + texel_moments[4 * g + low][k];
            }
        }
    }
    float total[k_moments];
    for (int k = 0; k < k_moments; ++k) {
        total[k] = group[0][15][k] + group[1][15][k] + group[2][15][k] + group[3][15][k];
    }
    float moments[3][k_moments][k_lanes];
    for (int p = 0; p < count; ++p) {
        const int m1 = masks.subset1[p], m2 = masks.subset2[p];
        for (int k = 0; k < k_moments; ++k) {
            const float s1 = group[0][m1 & 15][k] + group[1][(m1 >> 4) & 15][k] +
                             group[2][(m1 >> 8) & 15][k] + group[3][m1 >> 12][k];
            const float s2 = group[0][m2 & 15][k] + group[1][(m2 >> 4) & 15][k] +
                             group[2][(m2 >> 8) & 15][k] + group[3][m2 >> 12][k];
            moments[1][k][p] = s1;
            moments[2][k][p] = s2;
            moments[0][k][p] = total[k] - s1 - s2;
        }
    }
    const F4 zero = F4::splat(0.0f), half = F4::splat(0.5f), one = F4::splat(1.0f);
    for (int base = 0; base < count; base += 4) {
        // Mean and principal axis per subset: power iteration from the widest channel's row;
        // the residual is the variance off the axis (trace minus the variance along it).
        F4 mean[3][4], axis[3][4];
        F4 residual = zero;
        for (int s = 0; s < subsets; ++s) {
            const F4 inv = one / F4::load(&moments[s][0][base]);
            F4 sum[4], m[4], cov[4][4];
            for (int c = 0; c < 4; ++c) {
                sum[c] = F4::load(&moments[s][1 + c][base]);
                m[c] = sum[c] * inv;
            }
            int k = 5;
            for (int a = 0; a < 4; ++a) {
                for (int b = a; b < 4; ++b) {
                    cov[a][b] = F4::load(&moments[s][k++][base]) - sum[a] * m[b];
                    cov[b][a] = cov[a][b];
                }
            }
            F4 v[4], widest = cov[0][0];
            for (int c = 0; c < 4; ++c) v[c] = cov[0][c];
            for (int r = 1; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) v[c] = select_gt(cov[r][r], widest, cov[r][c], v[c]);
                widest = max4(cov[r][r], widest);
            }
            for (int iter = 0; iter < 3; ++iter) {
                F4 w[4];
                for (int a = 0; a < 4; ++a) {
                    w[a] = cov[a][0] * v[0] + cov[a][1] * v[1] + cov[a][2] * v[2] + cov[a][3] * v[3];
                }
                const F4 norm = w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3];
                const F4 scale = select_gt(norm, F4::splat(1e-20f), one / sqrt4(norm), zero);
                for (int c = 0; c < 4; ++c) v[c] = w[c] * scale;
            }
            F4 along = zero;
            for (int a = 0; a < 4; ++a) {
                along = along + v[a] * (cov[a][0] * v[0] + cov[a][1] * v[1] + cov[a][2] * v[2] +
                                        cov[a][3] * v[3]);
            }
            const F4 off = cov[0][0] + cov[1][1] + cov[2][2] + cov[3][3] - along;
            residual = residual + max4(off, zero);
            for (int c = 0; c < 4; ++c) {
                mean[s][c] = m[c];
                axis[s][c] = v[c];
            }
        }
        // The error of snapping each texel's position along its axis to 4 or 8 even steps
        // between the subset's extremes: the index part of a real fit, before endpoint rounding.
        F4 proj[16];
        F4 lo[3], hi[3];
        for (int s = 0; s < 3; ++s) {
            lo[s] = F4::splat(1e30f);
            hi[s] = F4::splat(-1e30f);
        }
        for (int i = 0; i < 16; ++i) {
            const F4 in1 = F4::load(&member.in1[i][base]);
            const F4 in2 = F4::load(&member.in2[i][base]);
            F4 pr = zero;
            for (int c = 0; c < 4; ++c) {
                F4 m = select_gt(in1, half, mean[1][c], mean[0][c]);
                F4 a = select_gt(in1, half, axis[1][c], axis[0][c]);
                if (subsets == 3) {
                    m = select_gt(in2, half, mean[2][c], m);
                    a = select_gt(in2, half, axis[2][c], a);
                }
                pr = pr + (F4::splat(x[i][c]) - m) * a;
            }
            proj[i] = pr;
            const F4 in0 = one - in1 - in2;
            lo[0] = select_gt(in0, half, min4(pr, lo[0]), lo[0]);
            hi[0] = select_gt(in0, half, max4(pr, hi[0]), hi[0]);
            lo[1] = select_gt(in1, half, min4(pr, lo[1]), lo[1]);
            hi[1] = select_gt(in1, half, max4(pr, hi[1]), hi[1]);
            if (subsets == 3) {
                lo[2] = select_gt(in2, half, min4(pr, lo[2]), lo[2]);
                hi[2] = select_gt(in2, half, max4(pr, hi[2]), hi[2]);
            }
        }
        F4 snap4 = zero, snap8 = zero;
        for (int i = 0; i < 16; ++i) {
            const F4 in1 = F4::load(&member.in1[i][base]);
            const F4 in2 = F4::load(&member.in2[i][base]);
            F4 l = select_gt(in1, half, lo[1], lo[0]);
            F4 h = select_gt(in1, half, hi[1], hi[0]);
            if (subsets == 3) {
                l = select_gt(in2, half, lo[2], l);
                h = select_gt(in2, half, hi[2], h);
            }
            const F4 range = h - l;
            const F4 u = select_gt(range, zero, (proj[i] - l) / range, zero);
            const F4 u4 = u * F4::splat(3.0f), u8 = u * F4::splat(7.0f);
            const F4 f4 = (u4 - round_positive(u4)) * range;
            const F4 f8 = (u8 - round_positive(u8)) * range;
            snap4 = snap4 + f4 * f4 * F4::splat(1.0f / 9.0f);
            snap8 = snap8 + f8 * f8 * F4::splat(1.0f / 49.0f);
        }
        (residual + snap4).store(&out.error4[base]);
        (residual + snap8).store(&out.error8[base]);
    }
}

}  // namespace tarnwick::bc7
