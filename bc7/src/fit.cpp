#include "fit.h"

#include <cmath>

#include "block_layout.h"

namespace tarnwick::bc7 {
namespace {

constexpr int k_max_lsq_rounds = 4;
constexpr int k_max_polish_passes = 8;

int expanded_value(const FitFormat& f, int q, int p) {
    if (f.pbits == PbitKind::none) return expand_bits(q, f.bits);
    return expand_bits((q << 1) | p, f.bits + 1);
}

// Stored value whose expanded 8-bit value (with p-bit p) is nearest the target.
int quantize_channel(const FitFormat& f, float target, int p) {
    const int max_q = (1 << f.bits) - 1;
    const int total_bits = f.bits + (f.pbits == PbitKind::none ? 0 : 1);
    const float scaled = target * static_cast<float>((1 << total_bits) - 1) / 255.0f;
    int guess = static_cast<int>(scaled + 0.5f);
    if (f.pbits != PbitKind::none) guess = (guess - p) >> 1;
    int best_q = 0;
    float best_d = 1e30f;
    for (int q = guess - 1; q <= guess + 1; ++q) {
        if (q < 0 || q > max_q) continue;
        const float d = std::fabs(static_cast<float>(expanded_value(f, q, p)) - target);
        if (d < best_d) {
            best_d = d;
            best_q = q;
        }
    }
    return best_q;
}

float clamp255(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }

// Tries every p-bit combination for a pair of unquantised endpoints; keeps the best in `fit`.
bool try_endpoints(const Texels& t, const Members& m, const FitFormat& f, const float e0[4],
                   const float e1[4], SubsetFit& fit) {
    int q[2][2][4];  // [p][end][channel]
    const int pcount = f.pbits == PbitKind::none ? 1 : 2;
    for (int p = 0; p < pcount; ++p) {
        for (int c = 0; c < f.channels; ++c) {
            q[p][0][c] = quantize_channel(f, e0[c], p);
            q[p][1][c] = quantize_channel(f, e1[c], p);
        }
    }
    bool improved = false;
    const int combos = f.pbits == PbitKind::per_endpoint ? 4 : pcount;
    for (int combo = 0; combo < combos; ++combo) {
        const int p0 = f.pbits == PbitKind::per_endpoint ? (combo & 1) : combo;
        const int p1 = f.pbits == PbitKind::per_endpoint ? (combo >> 1) : combo;
        if (f.forced_pbit >= 0 && (p0 != f.forced_pbit || p1 != f.forced_pbit)) continue;
        SubsetFit trial;
        for (int c = 0; c < f.channels; ++c) {
            trial.q[0][c] = static_cast<std::uint8_t>(q[p0][0][c]);
            trial.q[1][c] = static_cast<std::uint8_t>(q[p1][1][c]);
        }
        trial.p[0] = static_cast<std::uint8_t>(p0);
        trial.p[1] = static_cast<std::uint8_t>(p1);
        evaluate_subset(t, m, f, trial);
        if (trial.error < fit.error) {
            fit = trial;
            improved = true;
        }
    }
    return improved;
}

void principal_axis(const Texels& t, const Members& m, const FitFormat& f, float mean[4],
                    float axis[4]) {
    const int n = m.count;
    for (int c = 0; c < 4; ++c) mean[c] = 0.0f;
    for (int k = 0; k < n; ++k) {
        for (int c = 0; c < f.channels; ++c) {
            mean[c] += static_cast<float>(t.v[m.texel[k]][f.first_channel + c]);
        }
    }
    for (int c = 0; c < f.channels; ++c) mean[c] /= static_cast<float>(n);
    float cov[4][4] = {};
    for (int k = 0; k < n; ++k) {
        float d[4];
        for (int c = 0; c < f.channels; ++c) {
            d[c] = static_cast<float>(t.v[m.texel[k]][f.first_channel + c]) - mean[c];
        }
        for (int a = 0; a < f.channels; ++a) {
            for (int b = 0; b < f.channels; ++b) cov[a][b] += d[a] * d[b];
        }
    }
    // Power iteration, started from the row of the channel with the largest variance.
    int start = 0;
    for (int c = 1; c < f.channels; ++c) {
        if (cov[c][c] > cov[start][start]) start = c;
    }
    float v[4] = {};
    for (int c = 0; c < f.channels; ++c) v[c] = cov[start][c];
    for (int iter = 0; iter < 8; ++iter) {
        float w[4] = {};
        for (int a = 0; a < f.channels; ++a) {
            for (int b = 0; b < f.channels; ++b) w[a] += cov[a][b] * v[b];
        }
        float norm = 0.0f;
        for (int c = 0; c < f.channels; ++c) norm += w[c] * w[c];
        if (norm < 1e-12f) break;
        norm = 1.0f / std::sqrt(norm);
        for (int c = 0; c < f.channels; ++c) v[c] = w[c] * norm;
    }
    float norm = 0.0f;
    for (int c = 0; c < f.channels; ++c) norm += v[c] * v[c];
    if (norm < 1e-12f) {
        for (int c = 0; c < f.channels; ++c) v[c] = 0.0f;
    } else {
        norm = 1.0f / std::sqrt(norm);
        for (int c = 0; c < f.channels; ++c) v[c] *= norm;
    }
    for (int c = 0; c < 4; ++c) axis[c] = c < f.channels ? v[c] : 0.0f;
}

// Least-squares endpoints for fixed indices; returns false when the system is singular.
bool least_squares(const Texels& t, const Members& m, const FitFormat& f, const SubsetFit& fit,
                   float e0[4], float e1[4]) {
    const std::uint8_t* weights = weights_for(f.index_bits);
    float aa = 0.0f, ab = 0.0f, bb = 0.0f;
    float ax[4] = {}, bx[4] = {};
    for (int k = 0; k < m.count; ++k) {
        const int i = m.texel[k];
        const float b = static_cast<float>(weights[fit.index[i]]) / 64.0f;
        const float a = 1.0f - b;
        aa += a * a;
        ab += a * b;
        bb += b * b;
        for (int c = 0; c < f.channels; ++c) {
            const float x = static_cast<float>(t.v[i][f.first_channel + c]);
            ax[c] += a * x;
            bx[c] += b * x;
        }
    }
    const float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-6f) return false;
    const float inv = 1.0f / det;
    for (int c = 0; c < f.channels; ++c) {
        e0[c] = clamp255((bb * ax[c] - ab * bx[c]) * inv);
        e1[c] = clamp255((aa * bx[c] - ab * ax[c]) * inv);
    }
    return true;
}

}  // namespace

std::int64_t evaluate_subset(const Texels& t, const Members& m, const FitFormat& f,
                             SubsetFit& fit) {
    const int levels = 1 << f.index_bits;
    const std::uint8_t* weights = weights_for(f.index_bits);
    int e0[4], e1[4];
    for (int c = 0; c < f.channels; ++c) {
        e0[c] = expanded_value(f, fit.q[0][c], fit.p[0]);
        e1[c] = expanded_value(f, fit.q[1][c], fit.p[1]);
    }
    int palette[16][4];
    for (int k = 0; k < levels; ++k) {
        for (int c = 0; c < 4; ++c) {
            palette[k][c] = c < f.channels ? interpolate(e0[c], e1[c], weights[k]) : 0;
        }
    }
    std::int64_t total = 0;
    for (int k = 0; k < m.count; ++k) {
        const int i = m.texel[k];
        int px[4] = {};
        for (int c = 0; c < f.channels; ++c) px[c] = t.v[i][f.first_channel + c];
        int best = 1 << 30;
        int best_index = 0;
        for (int j = 0; j < levels; ++j) {
            int err = 0;
            for (int c = 0; c < 4; ++c) {
                const int d = px[c] - palette[j][c];
                err += d * d;
            }
            if (err < best) {
                best = err;
                best_index = j;
            }
        }
        fit.index[i] = static_cast<std::uint8_t>(best_index);
        total += best;
    }
    fit.error = total;
    return total;
}

void fit_subset(const Texels& t, const Members& m, const FitFormat& f, bool polish,
                SubsetFit& fit) {
    fit = SubsetFit{};
    fit.error = INT64_MAX;
    float mean[4], axis[4];
    principal_axis(t, m, f, mean, axis);
    float tmin = 0.0f, tmax = 0.0f;
    for (int k = 0; k < m.count; ++k) {
        float proj = 0.0f;
        for (int c = 0; c < f.channels; ++c) {
            proj += (static_cast<float>(t.v[m.texel[k]][f.first_channel + c]) - mean[c]) * axis[c];
        }
        if (k == 0 || proj < tmin) tmin = proj;
        if (k == 0 || proj > tmax) tmax = proj;
    }
    float e0[4] = {}, e1[4] = {};
    for (int c = 0; c < f.channels; ++c) {
        e0[c] = clamp255(mean[c] + tmin * axis[c]);
        e1[c] = clamp255(mean[c] + tmax * axis[c]);
    }
    try_endpoints(t, m, f, e0, e1, fit);
    for (int round = 0; round < k_max_lsq_rounds && fit.error > 0; ++round) {
        if (!least_squares(t, m, f, fit, e0, e1)) break;
        if (!try_endpoints(t, m, f, e0, e1, fit)) break;
    }
    if (polish) polish_subset(t, m, f, fit);
}

void polish_subset(const Texels& t, const Members& m, const FitFormat& f, SubsetFit& fit) {
    const int max_q = (1 << f.bits) - 1;
    for (int pass = 0; pass < k_max_polish_passes && fit.error > 0; ++pass) {
        bool improved = false;
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < f.channels; ++c) {
                for (int delta = -1; delta <= 1; delta += 2) {
                    const int q = fit.q[e][c] + delta;
                    if (q < 0 || q > max_q) continue;
                    SubsetFit trial = fit;
                    trial.q[e][c] = static_cast<std::uint8_t>(q);
                    if (evaluate_subset(t, m, f, trial) < fit.error) {
                        fit = trial;
                        improved = true;
                    }
                }
            }
            if (f.pbits != PbitKind::none && f.forced_pbit < 0) {
                SubsetFit trial = fit;
                if (f.pbits == PbitKind::shared) {
                    trial.p[0] = trial.p[1] = static_cast<std::uint8_t>(trial.p[0] ^ 1);
                } else {
                    trial.p[e] = static_cast<std::uint8_t>(trial.p[e] ^ 1);
                }
                if (evaluate_subset(t, m, f, trial) < fit.error) {
                    fit = trial;
                    improved = true;
                }
            }
        }
        if (!improved) break;
    }
}

}  // namespace tarnwick::bc7
