// Fitting the endpoints and indices of one subset, in stages:
//  1. The members are loaded in lanes, four texels per step.
//  2. The principal axis from integer moments (exact, so every build agrees) by power
//     iteration; the extreme projections on it are the first endpoints. Cheap and usually close.
//  3. Quantisation to the mode's stored bits and p-bits, judged by the exact decoded error of
//     the best index per texel (palette_keys), since rounding and p-bits make any float estimate
//     unreliable. A quick fit picks each endpoint's p-bit by the distance of the expanded
//     values; a full fit tries every combination.
//  4. Least squares for the chosen indices moves the endpoints off the extremes (which
//     overshoot when there are few index levels), then quantisation again: one round in a quick
//     fit, rounds while they help in a full fit.
//  5. Full fits (and quick fits close to the best) end with a local search over the quantised
//     endpoints: the dearest stage per step, so it runs last, from the best start.
// Every evaluation stops once past the error it has to beat, so losing trials cost little.

#include "fit.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "block_layout.h"
#include "quantize_table.h"
#include "palette_keys.h"
#include "simd4.h"

namespace tarnwick::bc7 {
namespace {

constexpr int k_power_iterations = 4;

// The first C of four 32-bit lanes.
alignas(16) constexpr std::int32_t k_channel_masks[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

// Each member as four float lanes (xt), then four members at a time turned into the channel
// rows (xf) and the 16-bit pairs; channels past the fit's are zero. Fits of three or four
// channels start at channel 0, one-channel fits at any channel.
template <int C>
void load_lanes(const Texels& t, const Members& m, int first_channel, SubsetWork& d) {
    // Lanes past the last group of four are never read.
    const int lanes = (m.count + 3) & ~3;
    const I4 keep = I4::load(k_channel_masks[C]);
    for (int g = 0; 4 * g < lanes; ++g) {
        I4 row[4];
        for (int l = 0; l < 4; ++l) {
            const int k = 4 * g + l;
            const int i = m.texel[k < m.count ? k : 0];
            d.texel[k] = static_cast<std::uint8_t>(i);
            if (C == 1) {
                row[l] = I4::splat(t.v[i][first_channel]) & keep;
            } else {
                row[l] = I4::load_unaligned(t.v[i]) & keep;
            }
            to_float(row[l]).store(d.xt[k]);
        }
        F4 col[4] = {F4::load(d.xt[4 * g]), F4::load(d.xt[4 * g + 1]), F4::load(d.xt[4 * g + 2]),
                     F4::load(d.xt[4 * g + 3])};
        transpose4(col[0], col[1], col[2], col[3]);
        for (int c = 0; c < 4; ++c) col[c].store(&d.xf[c][4 * g]);
        // (rg, ba) per member as 32-bit lanes, then the rg lanes and the ba lanes of the four.
        const I4 first = shuffle32<0xd8>(pack16(row[0], row[1]));
        const I4 second = shuffle32<0xd8>(pack16(row[2], row[3]));
        low_halves(first, second).store(d.rg + 8 * g);
        high_halves(first, second).store(d.ba + 8 * g);
    }
    // The members' sums (the padding lanes left out), exact integers.
    F4 sum = F4::splat(0.0f);
    for (int k = 0; k < m.count; ++k) sum = sum + F4::load(d.xt[k]);
    sum.store(d.sum);
}

void load_subset(const Texels& t, const Members& m, const FitFormat& f, SubsetWork& d) {
    d.n = m.count;
    switch (f.channels) {
        case 1:
            load_lanes<1>(t, m, f.first_channel, d);
            break;
        case 3:
            load_lanes<3>(t, m, f.first_channel, d);
            break;
        default:
            load_lanes<4>(t, m, f.first_channel, d);
            break;
    }
}

int expanded_value(const FitFormat& f, int q, int p) { return f.table->value[p][q]; }

// A stored value and its expanded value.
struct Quantized {
    int q;
    int value;
};

// Stored value whose expanded 8-bit value (with the rows' p-bit) is nearest the target, the lower one
// on a tie. The table gives the nearest for the half level at or below the target; the true
// nearest is that value or the next one up, as expanded values grow with the stored value:
// the next one when twice the target (exact in float) passes the sum of the two values.
// For every float target in [0, 255] this picks what comparing the two float distances
// would (checked over all of them, every table). Takes one p-bit's rows of the table and the
// largest stored value, which a loop over channels fetches once, and gives the expanded value too.
Quantized quantize_in_rows(const std::uint8_t* q_row, const std::uint8_t* value_row, int max_q,
                           float target) {
    const float twice = target * 2.0f;
    const int t2 = static_cast<int>(twice);
    const int q = q_row[t2 < 0 ? 0 : (t2 > 511 ? 511 : t2)];
    const int low = value_row[q];
    if (q == max_q) return {q, low};
    const int high = value_row[q + 1];
    return twice > static_cast<float>(low + high) ? Quantized{q + 1, high} : Quantized{q, low};
}

// The same for a fit's format and p-bit.
int quantize_channel(const FitFormat& f, float target, int p) {
    return quantize_in_rows(f.table->q[p], f.table->value[p], (1 << f.bits) - 1, target).q;
}

}  // namespace

int nearest_stored_value(const FitFormat& format, float target, int p) {
    FitFormat f = format;
    f.table = &k_quantize_tables.table[f.bits][f.pbits == PbitKind::None ? 0 : 1];
    return quantize_channel(f, target, p);
}

namespace {

float clamp255(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }

// Best index per member for the fit's quantised endpoints; exact decoded error (BPTC
// interpolation) summed over the members. Each lane keeps error * 16 + index, so the minimum
// picks the lowest error and, among equal errors, the lower index. Unused channels are zero in
// both the texels and the palette. Integer lanes (simd4.h): the SSE2 and scalar builds agree.
// Stops early once the error exceeds `bound`; the fit is then left with that partial error.
std::int64_t evaluate(const SubsetWork& d, const FitFormat& f, SubsetFit& fit,
                      std::int64_t bound = INT64_MAX) {
    int e0[4] = {}, e1[4] = {};
    for (int c = 0; c < f.channels; ++c) {
        e0[c] = expanded_value(f, fit.q[0][c], fit.p[0]);
        e1[c] = expanded_value(f, fit.q[1][c], fit.p[1]);
    }
    alignas(16) std::int32_t keys[16];
    const std::int64_t total = palette_keys<true>(d.wide_lanes, d.rg, d.ba, d.n, f.index_bits, e0, e1, bound, keys);
    if (total > bound) {
        fit.error = total;
        return total;
    }
    for (int k = 0; k < d.n; ++k) fit.index[k] = static_cast<std::uint8_t>(keys[k] & 15);
    fit.error = total;
    return total;
}

// Whether evaluating `trial` can beat `fit`: not when it stores the very endpoints of a fit
// already evaluated (least-squares rounds often land there again), as its error would be the
// fit's own.
bool worth_evaluating(const SubsetFit& trial, const SubsetFit& fit) {
    if (fit.error == INT64_MAX) return true;
    for (int e = 0; e < 2; ++e) {
        if (trial.p[e] != fit.p[e]) return true;
        for (int c = 0; c < 4; ++c) {
            if (trial.q[e][c] != fit.q[e][c]) return true;
        }
    }
    return false;
}

// Whether the trial beats the fit and stays within `budget` (INT64_MAX for none): the
// evaluation stops once it is past either, which can only drop a trial that the caller would
// reject anyway.
bool improves(const SubsetWork& d, const FitFormat& f, SubsetFit& trial, const SubsetFit& fit,
              std::int64_t budget) {
    if (!worth_evaluating(trial, fit)) return false;
    const std::int64_t bar = fit.error < budget ? fit.error : budget;
    const std::int64_t error = evaluate(d, f, trial, bar);
    return error <= bar && error < fit.error;
}

// Tries every allowed p-bit combination for a pair of unquantised endpoints; keeps the best.
bool try_endpoints(const SubsetWork& d, const FitFormat& f, const float e0[4], const float e1[4],
                   SubsetFit& fit) {
    int q[2][2][4];  // [p][end][channel]
    const int pcount = f.pbits == PbitKind::None ? 1 : 2;
    for (int p = 0; p < pcount; ++p) {
        for (int c = 0; c < f.channels; ++c) {
            q[p][0][c] = quantize_channel(f, e0[c], p);
            q[p][1][c] = quantize_channel(f, e1[c], p);
        }
    }
    bool improved = false;
    const int combos = f.pbits == PbitKind::PerEndpoint ? 4 : pcount;
    for (int combo = 0; combo < combos; ++combo) {
        const int p0 = f.pbits == PbitKind::PerEndpoint ? (combo & 1) : combo;
        const int p1 = f.pbits == PbitKind::PerEndpoint ? (combo >> 1) : combo;
        if (f.forced_pbit >= 0 && (p0 != f.forced_pbit || p1 != f.forced_pbit)) continue;
        SubsetFit trial;
        for (int c = 0; c < f.channels; ++c) {
            trial.q[0][c] = static_cast<std::uint8_t>(q[p0][0][c]);
            trial.q[1][c] = static_cast<std::uint8_t>(q[p1][1][c]);
        }
        trial.p[0] = static_cast<std::uint8_t>(p0);
        trial.p[1] = static_cast<std::uint8_t>(p1);
        if (worth_evaluating(trial, fit) && evaluate(d, f, trial, fit.error) < fit.error) {
            fit = trial;
            improved = true;
        }
    }
    return improved;
}

template <int C>
bool try_endpoints_quick_of(const SubsetWork& d, const FitFormat& f, const float e0[4],
                            const float e1[4], std::int64_t budget, SubsetFit& fit) {
    const float* targets[2] = {e0, e1};
    const int pcount = f.pbits == PbitKind::None ? 1 : 2;
    std::uint8_t q[2][2][4] = {};  // [p][end][channel]
    float cost[2][2] = {};         // [p][end]
    const int max_q = (1 << f.bits) - 1;
    for (int p = 0; p < pcount; ++p) {
        if (f.forced_pbit >= 0 && p != f.forced_pbit) continue;
        const std::uint8_t* q_row = f.table->q[p];
        const std::uint8_t* value_row = f.table->value[p];
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < C; ++c) {
                const Quantized stored = quantize_in_rows(q_row, value_row, max_q, targets[e][c]);
                q[p][e][c] = static_cast<std::uint8_t>(stored.q);
                const float diff = static_cast<float>(stored.value) - targets[e][c];
                cost[p][e] += diff * diff;
            }
        }
    }
    SubsetFit trial;
    if (f.pbits == PbitKind::Shared) {
        // One p-bit for both endpoints: both values are tried on the block.
        bool improved = false;
        for (int p = 0; p < 2; ++p) {
            if (f.forced_pbit >= 0 && p != f.forced_pbit) continue;
            trial.p[0] = trial.p[1] = static_cast<std::uint8_t>(p);
            for (int e = 0; e < 2; ++e) {
                for (int c = 0; c < C; ++c) trial.q[e][c] = q[p][e][c];
            }
            if (improves(d, f, trial, fit, budget)) {
                fit = trial;
                improved = true;
            }
        }
        return improved;
    }
    // Per-endpoint p-bits: the one whose expanded values lie nearer the targets.
    for (int e = 0; e < 2; ++e) {
        int p = 0;
        if (f.forced_pbit >= 0) {
            p = f.forced_pbit;
        } else if (pcount == 2 && cost[1][e] < cost[0][e]) {
            p = 1;
        }
        trial.p[e] = static_cast<std::uint8_t>(p);
        for (int c = 0; c < C; ++c) trial.q[e][c] = q[p][e][c];
    }
    if (improves(d, f, trial, fit, budget)) {
        fit = trial;
        return true;
    }
    return false;
}

// Quantises each endpoint with the p-bit whose expanded values lie nearest the targets, summed
// over the channels (BPTC p-bits are shared by all channels of an endpoint), and evaluates.
bool try_endpoints_quick(const SubsetWork& d, const FitFormat& f, const float e0[4],
                         const float e1[4], std::int64_t budget, SubsetFit& fit) {
    switch (f.channels) {
        case 1:
            return try_endpoints_quick_of<1>(d, f, e0, e1, budget, fit);
        case 3:
            return try_endpoints_quick_of<3>(d, f, e0, e1, budget, fit);
        default:
            return try_endpoints_quick_of<4>(d, f, e0, e1, budget, fit);
    }
}

// 1.0 in the first n lanes, 0.0 in the others.
constexpr float k_first_lanes[5][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};

template <int C>
void principal_axis_of(const SubsetWork& d, float mean[4], float axis[4]) {
    // Integer moments, exact and the same whatever the order of the sums: four members per
    // step in float lanes, where every product and sum of 8-bit values over 16 members is an
    // integer below 2^24. Lanes past the last member weigh zero.
    const F4 zero = F4::splat(0.0f);
    F4 lane_sum[4], lane_products[4][4];
    for (int a = 0; a < C; ++a) {
        lane_sum[a] = zero;
        for (int b = a; b < C; ++b) lane_products[a][b] = zero;
    }
    for (int g = 0; 4 * g < d.n; ++g) {
        const int left = d.n - 4 * g;
        const F4 weight = F4::load(k_first_lanes[left < 4 ? left : 4]);
        F4 x[4];
        for (int a = 0; a < C; ++a) x[a] = F4::load(&d.xf[a][4 * g]) * weight;
        for (int a = 0; a < C; ++a) {
            lane_sum[a] = lane_sum[a] + x[a];
            for (int b = a; b < C; ++b) lane_products[a][b] = lane_products[a][b] + x[a] * x[b];
        }
    }
    const auto total = [](F4 lanes) {
        float v[4];
        lanes.store(v);
        return static_cast<int>(v[0]) + static_cast<int>(v[1]) + static_cast<int>(v[2]) +
               static_cast<int>(v[3]);
    };
    int sum[4] = {};
    int products[4][4] = {};
    for (int a = 0; a < C; ++a) {
        sum[a] = total(lane_sum[a]);
        for (int b = a; b < C; ++b) products[a][b] = total(lane_products[a][b]);
    }
    const float inv_n = 1.0f / static_cast<float>(d.n);
    for (int c = 0; c < 4; ++c) mean[c] = static_cast<float>(sum[c]) * inv_n;
    for (int c = 0; c < 4; ++c) axis[c] = 0.0f;
    if (C == 1) {
        axis[0] = 1.0f;
        return;
    }
    // n^2 times the covariance, exact in 64-bit integers.
    float cov[4][4] = {};
    for (int a = 0; a < C; ++a) {
        for (int b = a; b < C; ++b) {
            const std::int64_t scaled = static_cast<std::int64_t>(d.n) * products[a][b] -
                                        static_cast<std::int64_t>(sum[a]) * sum[b];
            cov[a][b] = cov[b][a] = static_cast<float>(scaled);
        }
    }
    // Power iteration, started from the row of the channel with the largest variance.
    int start = 0;
    for (int c = 1; c < C; ++c) {
        if (cov[c][c] > cov[start][start]) start = c;
    }
    // The product with the matrix in lanes, channel a in lane a: each lane adds the products
    // cov[a][b] v[b] in the order of b from zero, as a loop per channel would (the matrix is
    // symmetric, so its rows serve as columns). Lanes past C stay zero.
    alignas(16) float v[4] = {};
    for (int c = 0; c < C; ++c) v[c] = cov[start][c];
    F4 column[4];
    for (int b = 0; b < C; ++b) column[b] = F4::load(cov[b]);
    for (int iter = 0; iter < k_power_iterations; ++iter) {
        F4 product = F4::splat(0.0f);
        for (int b = 0; b < C; ++b) product = product + column[b] * F4::splat(v[b]);
        alignas(16) float w[4];
        product.store(w);
        float norm = 0.0f;
        for (int c = 0; c < C; ++c) norm += w[c] * w[c];
        if (!(norm > 1e-30f)) break;
        norm = 1.0f / std::sqrt(norm);
        (product * F4::splat(norm)).store(v);
    }
    float norm = 0.0f;
    for (int c = 0; c < C; ++c) norm += v[c] * v[c];
    norm = norm > 1e-30f ? 1.0f / std::sqrt(norm) : 0.0f;
    for (int c = 0; c < C; ++c) axis[c] = v[c] * norm;
}

void principal_axis(const SubsetWork& d, const FitFormat& f, float mean[4], float axis[4]) {
    switch (f.channels) {
        case 1:
            principal_axis_of<1>(d, mean, axis);
            break;
        case 3:
            principal_axis_of<3>(d, mean, axis);
            break;
        default:
            principal_axis_of<4>(d, mean, axis);
            break;
    }
}

// Least-squares endpoints for the fit's indices; false when the system is singular.
// For the least-squares sums, by index: with b = weight / 64 and a = 1 - b (both exact), the
// lanes (a^2, ab, b^2, 0) and b in every lane. Every product and sum here is exact in float
// (multiples of 1/4096 below 2^5, and of 1/64 below 2^12), so the order of the sums does not
// matter, and the sums of a x are those of x less those of b x.
struct LsqWeights {
    alignas(16) float products[16][4];
    alignas(16) float b[16][4];
};

constexpr LsqWeights make_lsq_weights(int bits) {
    LsqWeights w{};
    const std::uint8_t* table = bits == 2 ? k_weights2 : (bits == 3 ? k_weights3 : k_weights4);
    for (int j = 0; j < (1 << bits); ++j) {
        const float b = static_cast<float>(table[j]) * (1.0f / 64.0f);
        const float a = 1.0f - b;
        const float products[4] = {a * a, a * b, b * b, 0.0f};
        for (int l = 0; l < 4; ++l) {
            w.products[j][l] = products[l];
            w.b[j][l] = b;
        }
    }
    return w;
}

constexpr LsqWeights k_lsq_weights[5] = {
    {}, {}, make_lsq_weights(2), make_lsq_weights(3), make_lsq_weights(4)};

bool least_squares(const SubsetWork& d, const FitFormat& f, const SubsetFit& fit, float e0[4],
                   float e1[4]) {
    // The sums a^2, ab, b^2 in three lanes and b x by channel in four. Unused channels are zero.
    const LsqWeights& w = k_lsq_weights[f.index_bits];
    F4 sums = F4::splat(0.0f), bx_lanes = sums;
    for (int k = 0; k < d.n; ++k) {
        const int j = fit.index[k];
        sums = sums + F4::load(w.products[j]);
        bx_lanes = bx_lanes + F4::load(w.b[j]) * F4::load(d.xt[k]);
    }
    const F4 ax_lanes = F4::load(d.sum) - bx_lanes;
    float moments[4], ax[4], bx[4];
    sums.store(moments);
    ax_lanes.store(ax);
    bx_lanes.store(bx);
    const float aa = moments[0], ab = moments[1], bb = moments[2];
    const float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-6f) return false;
    const float inv = 1.0f / det;
    for (int c = 0; c < f.channels; ++c) {
        e0[c] = clamp255((bb * ax[c] - ab * bx[c]) * inv);
        e1[c] = clamp255((aa * bx[c] - ab * ax[c]) * inv);
    }
    return true;
}

// Local search over the quantised endpoints: single channels, all channels together (which
// keeps grey endpoints grey) and p-bit flips, while any move lowers the error; a channel move
// that helps is repeated at once up to `steps` more times while it keeps helping.
// With `by_error`, trials are judged by their error alone and the indices of the fit reached
// are found once, at the end: most trials are rejected, and none needs its indices.
int search_moves(const SubsetWork& d, const FitFormat& f, SubsetFit& fit, int passes, int steps,
                 bool skip_known, bool by_error) {
    // The fit's expanded endpoints, kept up to date as moves are taken: a trial changes one
    // channel (or one endpoint's channels) and finds only those again. The errors are
    // palette search's bare errors, the same total and early stop as evaluate().
    int expanded[2][4] = {};
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < f.channels; ++c) expanded[e][c] = expanded_value(f, fit.q[e][c], fit.p[e]);
    }
    alignas(16) std::int32_t errors[16];
    SubsetFit moved_fit;  // a channel move's trial, set only where its indices are wanted
    const auto trial_error = [&](SubsetFit& trial, const int (&ends)[2][4]) {
        if (!by_error) return evaluate(d, f, trial, fit.error);
        return palette_keys<false>(d.wide_lanes, d.rg, d.ba, d.n, f.index_bits, ends[0], ends[1],
                                   fit.error, errors);
    };
    const int max_q = (1 << f.bits) - 1;
    // A channel that is constant over the subset and already exact at both endpoints (alpha
    // of an opaque tile) has nothing to gain: it is left out of the moves.
    bool fixed[4] = {};
    std::uint8_t fixed_mask = 0;
    // Both endpoints are checked first: they rarely both equal the first member, and then no
    // member needs to be looked at.
    for (int c = 0; c < f.channels; ++c) {
        const int value = static_cast<int>(d.xf[c][0]);
        bool constant = expanded[0][c] == value && expanded[1][c] == value;
        for (int k = 1; constant && k < d.n; ++k) constant = d.xf[c][k] == d.xf[c][0];
        fixed[c] = constant;
        fixed_mask = static_cast<std::uint8_t>(fixed_mask | (fixed[c] ? 1 << c : 0));
    }
    // The fit the search ends with is known to reject the moves of the slots past `rejected_past`.
    const auto leave = [&](int rejected_past, int result) {
        fit.searched_past = static_cast<std::int8_t>(rejected_past);
        fit.searched_fixed = fixed_mask;
        return result;
    };
    // The moves come in a fixed order of slots (an endpoint's channel, its all-channels move,
    // its p-bit), each slot's trials set by the fit it starts from. After the last slot that
    // lowered the error in a pass, every later slot of that pass was tried on the fit the next
    // pass starts from: when the next pass gets past the same slot without a change, the rest of
    // it would repeat those rejected trials, and the search has ended. Likewise a shared p-bit's
    // flip (the same move from either endpoint's slot) is not tried again on a fit it was
    // rejected from.
    // A search that ended on these endpoints with the same channels held still (the quick fit
    // a full fit starts from) counts as the previous pass: the trials of a slot on a fit are the
    // same whatever the pass limit, the repeat count or how trials are judged, and a slot whose
    // trials were rejected leaves the fit as it was.
    int last_change = INT_MAX;  // slot of the last change in the previous pass
    if (skip_known && fit.searched_past != SubsetFit::k_not_searched &&
        fit.searched_fixed == fixed_mask) {
        last_change = fit.searched_past;
    }
    int skipped = 0;  // slots left out
    // The slots of a pass left out from `slot` on.
    const auto rest_of_pass = [&](int slot) {
        int per_endpoint = (f.pbits != PbitKind::None && f.forced_pbit < 0) + (f.channels > 1);
        for (int c = 0; c < f.channels; ++c) per_endpoint += !fixed[c];
        return 2 * per_endpoint - slot;
    };
    for (int pass = 0; pass < passes && fit.error > 0; ++pass) {
        bool improved = false;
        int slot = 0;
        int changed_at = -1;
        bool flip_rejected = false;
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c <= f.channels; ++c) {
                if (c == f.channels && f.channels == 1) break;
                if (c < f.channels && fixed[c]) continue;
                if (skip_known && !improved && slot > last_change)
                    return leave(-1, skipped + rest_of_pass(slot));
                // A move that helps is repeated up to `steps` more times.
                int taken = 0;
                const std::uint8_t* value_row = f.table->value[fit.p[e]];
                for (int delta = -1; delta <= 1;) {
                    // Only the endpoint's moved channels change: the trial is built from the fit
                    // only where the indices are wanted (without `by_error`).
                    std::uint8_t moved[4];
                    int ends[2][4];
                    std::memcpy(ends, expanded, sizeof ends);
                    std::memcpy(moved, fit.q[e], sizeof moved);
                    bool valid = true;
                    if (c < f.channels) {
                        // One channel: the rest of the endpoint stays as it is.
                        const int q = fit.q[e][c] + delta;
                        valid = q >= 0 && q <= max_q;
                        if (valid) {
                            moved[c] = static_cast<std::uint8_t>(q);
                            ends[e][c] = value_row[q];
                        }
                    } else {
                        for (int k = 0; k < f.channels && valid; ++k) {
                            if (fixed[k]) continue;
                            const int q = fit.q[e][k] + delta;
                            valid = q >= 0 && q <= max_q;
                            moved[k] = static_cast<std::uint8_t>(q);
                            ends[e][k] = valid ? value_row[q] : 0;
                        }
                    }
                    if (valid && !by_error) {
                        moved_fit = fit;
                        std::memcpy(moved_fit.q[e], moved, static_cast<std::size_t>(f.channels));
                    }
                    std::int64_t error = 0;
                    if (valid) error = trial_error(moved_fit, ends);
                    if (valid && error < fit.error) {
                        if (by_error) {
                            std::memcpy(fit.q[e], moved, static_cast<std::size_t>(f.channels));
                            fit.error = error;
                        } else {
                            fit = moved_fit;
                        }
                        std::memcpy(expanded, ends, sizeof ends);
                        improved = true;
                        changed_at = slot;
                        flip_rejected = false;
                        if (++taken > steps) break;
                    } else {
                        if (taken > 0) break;
                        delta += 2;
                    }
                }
                ++slot;
            }
            if (f.pbits != PbitKind::None && f.forced_pbit < 0) {
                if (skip_known && !improved && slot > last_change)
                    return leave(-1, skipped + rest_of_pass(slot));
                const bool shared = f.pbits == PbitKind::Shared;
                if (skip_known && shared && flip_rejected) {
                    ++skipped;
                } else {
                    SubsetFit trial = fit;
                    if (shared) {
                        trial.p[0] = trial.p[1] = static_cast<std::uint8_t>(trial.p[0] ^ 1);
                    } else {
                        trial.p[e] = static_cast<std::uint8_t>(trial.p[e] ^ 1);
                    }
                    int ends[2][4] = {};
                    for (int end = 0; end < 2; ++end) {
                        for (int k = 0; k < f.channels; ++k)
                            ends[end][k] = expanded_value(f, trial.q[end][k], trial.p[end]);
                    }
                    const std::int64_t error = trial_error(trial, ends);
                    if (error < fit.error) {
                        trial.error = error;
                        fit = trial;
                        std::memcpy(expanded, ends, sizeof ends);
                        improved = true;
                        changed_at = slot;
                    } else {
                        flip_rejected = true;
                    }
                }
                ++slot;
            }
        }
        if (!improved) return leave(-1, skipped);
        last_change = changed_at;
    }
    // Past the pass limit (or at a zero error): the last pass's change was the last one tried.
    // A search that ran no pass leaves what was known as it was.
    return last_change == INT_MAX ? skipped : leave(last_change, skipped);
}

int polish(const SubsetWork& d, const FitFormat& f, SubsetFit& fit, int passes, int steps,
           bool skip_known = true, bool by_error = true) {
    std::uint8_t q[2][4], p[2];
    std::memcpy(q, fit.q, sizeof q);
    std::memcpy(p, fit.p, sizeof p);
    const int skipped = search_moves(d, f, fit, passes, steps, skip_known, by_error);
    // Endpoints that moved take their indices now (the error stays the same).
    if (std::memcmp(q, fit.q, sizeof q) != 0 || std::memcmp(p, fit.p, sizeof p) != 0)
        evaluate(d, f, fit);
    return skipped;
}

}  // namespace

namespace {

// The members in lanes and the extreme projections on their principal axis.
void make_start(const Texels& t, const Members& m, const FitFormat& f, SubsetWork& d, float e0[4],
                float e1[4]) {
    load_subset(t, m, f, d);
    float mean[4], axis[4];
    principal_axis(d, f, mean, axis);
    // The extreme projections on the axis, four members per step; the lanes past the last
    // member repeat the first one, so they change neither extreme.
    F4 low = F4::splat(0.0f), high = low;
    for (int g = 0; 4 * g < d.n; ++g) {
        F4 proj = F4::splat(0.0f);
        for (int c = 0; c < 4; ++c) {
            proj = proj + (F4::load(&d.xf[c][4 * g]) - F4::splat(mean[c])) * F4::splat(axis[c]);
        }
        low = g == 0 ? proj : min4(proj, low);
        high = g == 0 ? proj : max4(proj, high);
    }
    float lows[4], highs[4];
    low.store(lows);
    high.store(highs);
    float tmin = lows[0], tmax = highs[0];
    for (int l = 1; l < 4; ++l) {
        if (lows[l] < tmin) tmin = lows[l];
        if (highs[l] > tmax) tmax = highs[l];
    }
    for (int c = 0; c < 4; ++c) e0[c] = e1[c] = 0.0f;
    for (int c = 0; c < f.channels; ++c) {
        e0[c] = clamp255(mean[c] + tmin * axis[c]);
        e1[c] = clamp255(mean[c] + tmax * axis[c]);
    }
}

}  // namespace

void fit_subset(const Texels& t, const Members& m, const FitFormat& format, Effort effort,
                const SearchSettings& settings, SubsetFit& fit, SubsetWork* keep,
                std::int64_t budget, const SubsetFit* seed, const FitStart* start,
                FitStart* record) {
    FitFormat f = format;
    f.table = &k_quantize_tables.table[format.bits][format.pbits == PbitKind::None ? 0 : 1];
    // The lanes fitted: a kept start as it is (the stages below read the format from `f`), or
    // copied where `keep` must hold them; a new start is made in `keep`, `record` or here.
    SubsetWork local;
    const SubsetWork* lanes = nullptr;
    float e0[4], e1[4];
    if (start) {
        std::memcpy(e0, start->e0, sizeof e0);
        std::memcpy(e1, start->e1, sizeof e1);
        lanes = &start->work;
        if (keep) {
            *keep = start->work;
            lanes = keep;
        }
    } else {
        SubsetWork& made = keep ? *keep : (record ? record->work : local);
        make_start(t, m, f, made, e0, e1);
        made.wide_lanes = wide_lanes_ready();
        if (record) {
            if (&made != &record->work) record->work = made;
            std::memcpy(record->e0, e0, sizeof e0);
            std::memcpy(record->e1, e1, sizeof e1);
        }
        lanes = &made;
    }
    if (keep) keep->format = f;
    const SubsetWork& d = *lanes;
    fit = SubsetFit{};
    fit.error = INT64_MAX;
    if (effort == Effort::Quick) {
        // The first fit gives the indices of the least-squares round, so only the second can
        // stop at the budget: a subset past it ends past it either way.
        try_endpoints_quick(d, f, e0, e1, INT64_MAX, fit);
        if (fit.error > 0 && least_squares(d, f, fit, e0, e1))
            try_endpoints_quick(d, f, e0, e1, budget, fit);
        return;
    }
    try_endpoints(d, f, e0, e1, fit);
    for (int round = 0; round < settings.lsq_rounds && fit.error > 0; ++round) {
        if (!least_squares(d, f, fit, e0, e1)) break;
        if (!try_endpoints(d, f, e0, e1, fit)) break;
    }
    // The local search starts from the better of this fit and the quick one: the quick fit
    // may have had a pass of the local search already, or its p-bits may have landed better.
    if (seed && seed->error < fit.error) fit = *seed;
    polish(d, f, fit, settings.polish_passes, settings.polish_steps);
}

void polish_pass(const SubsetWork& work, const SearchSettings& settings, SubsetFit& fit) {
    polish(work, work.format, fit, 1, settings.polish_steps);
}

int local_search(const SubsetWork& work, SubsetFit& fit, int passes, int steps, bool skip_known,
                 bool by_error) {
    return polish(work, work.format, fit, passes, steps, skip_known, by_error);
}

}  // namespace tarnwick::bc7
