#include "colour_fit.h"

#include <cmath>
#include <cstdint>

#include "palette.h"
#include "quantize_table.h"
#include "simd4.h"

namespace tarnwick::bcn {
namespace {

using bc7::F4;

// The fitted texels, compacted, and the same texels as float lanes with a weight each for the
// exact error. Every float here holds an integer below 2^24, so sums and products are exact and
// the same on every CPU.
struct Texels {
    int n = 0;
    int rgb[16][3];
    float r[16];
    float g[16];
    float b[16];
    float weight[16];
    // Three-colour palettes hold black as a fourth entry (GL's RGB form reads index 3 as
    // opaque black), and the texels may take it.
    bool black = false;
};

// A palette's two ends: `a` at position 0, `b` at the last position.
struct Ends {
    Rgb565 a;
    Rgb565 b;
};

struct Fit {
    Ends ends{};
    bool four = true;
    int error = 0x7fffffff;
};

void widen(const Rgb565& c, int out[3]) {
    out[0] = expand5(c.r);
    out[1] = expand6(c.g);
    out[2] = expand5(c.b);
}

// The palette in position order (a to b): four entries, or three (the midpoint form), then
// black at position 3 when `black` lets the three-colour form use it.
int palette_of(const Ends& e, bool four, bool black, float pal[4][3]) {
    int ea[3];
    int eb[3];
    widen(e.a, ea);
    widen(e.b, eb);
    for (int c = 0; c < 3; ++c) {
        pal[0][c] = static_cast<float>(ea[c]);
        if (four) {
            pal[1][c] = static_cast<float>(third(ea[c], eb[c]));
            pal[2][c] = static_cast<float>(third(eb[c], ea[c]));
            pal[3][c] = static_cast<float>(eb[c]);
        } else {
            pal[1][c] = static_cast<float>(half(ea[c], eb[c]));
            pal[2][c] = static_cast<float>(eb[c]);
            pal[3][c] = black ? 0.0f : pal[2][c];
        }
    }
    return four || black ? 4 : 3;
}

// Squared RGB error of the fitted texels, each at its nearest palette entry: four texels a
// lane, every value an integer below 2^24, so each lane's sum is exact.
int exact_error(const Texels& t, const Ends& e, bool four) {
    float pal[4][3];
    const int entries = palette_of(e, four, t.black, pal);
    float total[4];
    F4 sum = F4::splat(0.0f);
    for (int g = 0; g < 4; ++g) {
        const F4 r = F4::load(t.r + 4 * g);
        const F4 gr = F4::load(t.g + 4 * g);
        const F4 b = F4::load(t.b + 4 * g);
        F4 nearest = F4::splat(1e9f);
        for (int k = 0; k < entries; ++k) {
            const F4 dr = r - F4::splat(pal[k][0]);
            const F4 dg = gr - F4::splat(pal[k][1]);
            const F4 db = b - F4::splat(pal[k][2]);
            nearest = min4(nearest, dr * dr + dg * dg + db * db);
        }
        sum = sum + nearest * F4::load(t.weight + 4 * g);
    }
    sum.store(total);
    return static_cast<int>(total[0]) + static_cast<int>(total[1]) + static_cast<int>(total[2]) +
           static_cast<int>(total[3]);
}

// The nearest palette position of a colour (the lowest among equals).
int nearest_position(const float pal[4][3], int entries, const int rgb[3]) {
    int best = 0;
    float best_d = 1e9f;
    for (int k = 0; k < entries; ++k) {
        const float dr = static_cast<float>(rgb[0]) - pal[k][0];
        const float dg = static_cast<float>(rgb[1]) - pal[k][1];
        const float db = static_cast<float>(rgb[2]) - pal[k][2];
        const float d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = k;
        }
    }
    return best;
}

int clamp255(std::int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// num / den rounded to nearest (halves up), den > 0.
std::int64_t round_div(std::int64_t num, std::int64_t den) {
    const std::int64_t n2 = 2 * num + den;
    const std::int64_t d2 = 2 * den;
    return n2 >= 0 ? n2 / d2 : -((-n2 + d2 - 1) / d2);
}

Rgb565 quantize(const int v[3]) {
    return {k_nearest5[static_cast<std::size_t>(v[0])], k_nearest6[static_cast<std::size_t>(v[1])],
            k_nearest5[static_cast<std::size_t>(v[2])]};
}

// Least-squares ends for weights alpha = steps - s and beta = s of the palette positions s
// (steps 3 for four colours, 2 for three), from the sums over the texels; false when every
// texel sits at one position.
bool solve_ends(std::int64_t saa, std::int64_t sbb, std::int64_t sab, const std::int64_t ax[3],
                const std::int64_t bx[3], int steps, Ends& out) {
    const std::int64_t det = saa * sbb - sab * sab;
    if (det <= 0) return false;
    int a[3];
    int b[3];
    for (int c = 0; c < 3; ++c) {
        a[c] = clamp255(round_div(steps * (sbb * ax[c] - sab * bx[c]), det));
        b[c] = clamp255(round_div(steps * (saa * bx[c] - sab * ax[c]), det));
    }
    out = {quantize(a), quantize(b)};
    return true;
}

// The palette position of each fitted texel (compacted order) and, per position, how many
// texels sit there with the sums of their values and squares per channel. Texels at the
// three-colour black (position 3) are left out of the counts: black moves with no endpoint.
struct Positions {
    int entries;
    int of[16];
    std::int64_t count[4];
    std::int64_t sum[4][3];
    std::int64_t square[4][3];
};

Positions positions_of(const Texels& t, const Fit& fit) {
    Positions p{};
    float pal[4][3];
    const int entries = palette_of(fit.ends, fit.four, t.black, pal);
    p.entries = fit.four ? 4 : 3;
    for (int i = 0; i < t.n; ++i) {
        const int s = nearest_position(pal, entries, t.rgb[i]);
        p.of[i] = s;
        if (s >= p.entries) continue;
        ++p.count[s];
        for (int c = 0; c < 3; ++c) {
            p.sum[s][c] += t.rgb[i][c];
            p.square[s][c] += t.rgb[i][c] * t.rgb[i][c];
        }
    }
    return p;
}

// Per channel, with every texel kept at its position: the least-squares ends, then every pair
// of codes within `radius` of them measured exactly from the position sums (the error of one
// channel depends on its own two codes only). Gives the best pair of each channel.
Ends channel_search(const Positions& p, const Fit& fit, int radius) {
    const int steps = p.entries - 1;
    std::int64_t saa = 0, sbb = 0, sab = 0;
    for (int s = 0; s < p.entries; ++s) {
        saa += p.count[s] * (steps - s) * (steps - s);
        sbb += p.count[s] * s * s;
        sab += p.count[s] * (steps - s) * s;
    }
    const std::int64_t det = saa * sbb - sab * sab;
    int codes_a[3] = {fit.ends.a.r, fit.ends.a.g, fit.ends.a.b};
    int codes_b[3] = {fit.ends.b.r, fit.ends.b.g, fit.ends.b.b};
    for (int c = 0; c < 3; ++c) {
        const int bits = c == 1 ? 6 : 5;
        const int top = (1 << bits) - 1;
        const auto wide = [bits](int code) { return bits == 5 ? expand5(code) : expand6(code); };
        const auto& nearest = bits == 5 ? k_nearest5 : k_nearest6;
        int centre_a = codes_a[c];
        int centre_b = codes_b[c];
        if (det > 0) {
            std::int64_t ax = 0, bx = 0;
            for (int s = 0; s < p.entries; ++s) {
                ax += (steps - s) * p.sum[s][c];
                bx += s * p.sum[s][c];
            }
            centre_a = nearest[static_cast<std::size_t>(
                clamp255(round_div(steps * (sbb * ax - sab * bx), det)))];
            centre_b = nearest[static_cast<std::size_t>(
                clamp255(round_div(steps * (saa * bx - sab * ax), det)))];
        }
        // Error of a pair less the channel's fixed energy: over positions, count v^2 - 2 v sum.
        int cnt[4];
        int sm[4];
        for (int k = 0; k < 4; ++k) {
            cnt[k] = static_cast<int>(p.count[k]);
            sm[k] = 2 * static_cast<int>(p.sum[k][c]);
        }
        const bool four = p.entries == 4;
        const std::uint8_t* near_a = bits == 5 ? (four ? k_third5.data() : k_half5.data())
                                              : (four ? k_third6.data() : k_half6.data());
        const std::uint8_t* near_b = bits == 5 ? k_third5.data() : k_third6.data();
        const auto error_of = [&](int ca, int cb) {
            const int wa = wide(ca);
            const int wb = wide(cb);
            const int v1 = near_a[(ca << bits) + cb];
            const int v2 = four ? near_b[(cb << bits) + ca] : wb;
            int e = wa * (cnt[0] * wa - sm[0]) + v1 * (cnt[1] * v1 - sm[1]) +
                    v2 * (cnt[2] * v2 - sm[2]);
            if (four) e += wb * (cnt[3] * wb - sm[3]);
            return e;
        };
        int best = error_of(codes_a[c], codes_b[c]);
        for (int ca = centre_a - radius; ca <= centre_a + radius; ++ca) {
            if (ca < 0 || ca > top) continue;
            for (int cb = centre_b - radius; cb <= centre_b + radius; ++cb) {
                if (cb < 0 || cb > top) continue;
                const int e = error_of(ca, cb);
                if (e < best) {
                    best = e;
                    codes_a[c] = ca;
                    codes_b[c] = cb;
                }
            }
        }
    }
    return {{codes_a[0], codes_a[1], codes_a[2]}, {codes_b[0], codes_b[1], codes_b[2]}};
}

void consider(const Texels& t, const Ends& e, bool four, Fit& best) {
    const int error = exact_error(t, e, four);
    if (error < best.error) best = {e, four, error};
}

// Rounds of the per-channel search (positions fixed, then measured again with every texel free
// to move), then the local search: each endpoint channel one code up and down, the best move
// taken, until none helps.
void refine(const Texels& t, const SearchSettings& s, Fit& fit) {
    for (int round = 0; round < s.refit_rounds && fit.error > 0; ++round) {
        const int before = fit.error;
        consider(t, channel_search(positions_of(t, fit), fit, s.channel_radius), fit.four, fit);
        if (fit.error == before) break;
    }
    static constexpr int k_limits[3] = {31, 63, 31};
    for (int pass = 0; pass < s.polish_passes && fit.error > 0; ++pass) {
        const Fit start = fit;
        for (int end = 0; end < 2; ++end) {
            for (int c = 0; c < 3; ++c) {
                for (int step = -1; step <= 1; step += 2) {
                    Ends e = start.ends;
                    Rgb565& moved = end == 0 ? e.a : e.b;
                    int* field = c == 0 ? &moved.r : (c == 1 ? &moved.g : &moved.b);
                    *field += step;
                    if (*field < 0 || *field > k_limits[c]) continue;
                    consider(t, e, start.four, fit);
                }
            }
        }
        if (fit.error == start.error) break;
    }
}

// The principal axis of the texels' colours by power iteration on their covariance.
void principal_axis(const Texels& t, float axis[3]) {
    std::int64_t sum[3] = {0, 0, 0};
    for (int i = 0; i < t.n; ++i) {
        for (int c = 0; c < 3; ++c) sum[c] += t.rgb[i][c];
    }
    // n^2 times the covariance, exact in integers.
    std::int64_t cov[3][3] = {};
    for (int i = 0; i < t.n; ++i) {
        std::int64_t d[3];
        for (int c = 0; c < 3; ++c) d[c] = t.n * t.rgb[i][c] - sum[c];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) cov[r][c] += d[r] * d[c];
        }
    }
    float m[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(cov[r][c]);
    }
    // Start from the channel that varies most: never orthogonal to the axis in practice.
    int start = 0;
    for (int c = 1; c < 3; ++c) {
        if (cov[c][c] > cov[start][start]) start = c;
    }
    float v[3] = {m[0][start], m[1][start], m[2][start]};
    for (int it = 0; it < 8; ++it) {
        float w[3];
        for (int r = 0; r < 3; ++r) w[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
        float big = 0.0f;
        for (int r = 0; r < 3; ++r) {
            const float mag = w[r] < 0.0f ? -w[r] : w[r];
            big = mag > big ? mag : big;
        }
        if (big == 0.0f) break;
        for (int r = 0; r < 3; ++r) v[r] = w[r] / big;
    }
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) v[0] = v[1] = v[2] = 1.0f;
    for (int c = 0; c < 3; ++c) axis[c] = v[c];
}

// Texel order along the axis (stable: equal keys keep texel order).
void sort_along(const Texels& t, const float axis[3], int order[16]) {
    float key[16];
    for (int i = 0; i < t.n; ++i) {
        key[i] = axis[0] * static_cast<float>(t.rgb[i][0]) +
                 axis[1] * static_cast<float>(t.rgb[i][1]) +
                 axis[2] * static_cast<float>(t.rgb[i][2]);
        order[i] = i;
    }
    for (int i = 1; i < t.n; ++i) {
        const int moving = order[i];
        int j = i;
        while (j > 0 && key[order[j - 1]] > key[moving]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = moving;
    }
}

constexpr int k_max_split_trials = 16;

// A split of the sorted texels into runs, scored by its least-squares objective (larger is
// better; the error is the texels' energy less it).
struct Split {
    float score;
    int cut[3];
};

// The best `keep` splits so far, best first; earlier splits win ties.
struct SplitList {
    Split items[k_max_split_trials];
    int count = 0;
    int keep = 1;

    float floor() const { return count < keep ? -1.0f : items[count - 1].score; }

    void offer(const Split& s) {
        int at = count;
        while (at > 0 && s.score > items[at - 1].score) --at;
        if (at >= keep) return;
        const int last = count < keep ? count : keep - 1;
        for (int i = last; i > at; --i) items[i] = items[i - 1];
        items[at] = s;
        if (count < keep) ++count;
    }
};

// Exhaustive cluster fit: every split of the sorted texels into consecutive runs, one run per
// palette position, scored in closed form from prefix sums; the best few are quantised and
// measured exactly. With weights (steps - s, s) for position s, the objective of a split is
// (Sbb |ax|^2 - 2 Sab ax.bx + Saa |bx|^2) / (Saa Sbb - Sab^2), where ax and bx are the
// weighted sums of the texels; ax is a sum of prefix sums at the cuts and bx = steps T - ax.
// Scores are float (one IEEE operation each, no contraction): the same on every CPU, and a
// near-tie between splits is settled exactly later by the quantised error anyway.
void cluster_fit(const Texels& t, const int order[16], bool four, const SearchSettings& s,
                 Fit& best) {
    std::int64_t prefix[17][3];
    float pr[17] = {}, pg[17] = {}, pb[17] = {};
    for (int c = 0; c < 3; ++c) prefix[0][c] = 0;
    for (int i = 0; i < t.n; ++i) {
        for (int c = 0; c < 3; ++c) prefix[i + 1][c] = prefix[i][c] + t.rgb[order[i]][c];
    }
    const int n = t.n;
    // Cuts only between runs of equal colours (equal texels always share a position): the
    // cut candidates bound[0..m], as texel counts.
    int bound[17];
    int m = 0;
    bound[0] = 0;
    for (int i = 1; i < n; ++i) {
        const int* x = t.rgb[order[i]];
        const int* y = t.rgb[order[i - 1]];
        if (x[0] != y[0] || x[1] != y[1] || x[2] != y[2]) bound[++m] = i;
    }
    bound[++m] = n;
    float count[17] = {};
    for (int k = 0; k <= m; ++k) {
        pr[k] = static_cast<float>(prefix[bound[k]][0]);
        pg[k] = static_cast<float>(prefix[bound[k]][1]);
        pb[k] = static_cast<float>(prefix[bound[k]][2]);
        count[k] = static_cast<float>(bound[k]);
    }
    const std::int64_t* total = prefix[n];
    const float steps = four ? 3.0f : 2.0f;
    const float tr = steps * pr[m], tg = steps * pg[m], tb = steps * pb[m];
    SplitList list;
    list.keep = s.split_trials < k_max_split_trials ? s.split_trials : k_max_split_trials;
    float score[17];
    // One row: the last cut k runs over [first, m] with the earlier cuts' prefix sums
    // (qr, qg, qb) fixed; Saa, Sbb and Sab are linear in its count.
    const auto row = [&](int first, float qr, float qg, float qb, float saa0, float saa1,
                         float sbb0, float sbb1, float sab0, float sab1) {
        for (int k = first; k <= m; ++k) {
            const float kf = count[k];
            const float saa = saa0 + saa1 * kf;
            const float sbb = sbb0 + sbb1 * kf;
            const float sab = sab0 + sab1 * kf;
            const float ar = qr + pr[k], ag = qg + pg[k], ab = qb + pb[k];
            const float br = tr - ar, bg = tg - ag, bb = tb - ab;
            const float aa = ar * ar + ag * ag + ab * ab;
            const float xx = br * br + bg * bg + bb * bb;
            const float ax = ar * br + ag * bg + ab * bb;
            const float det = saa * sbb - sab * sab;
            const float num = sbb * aa - 2.0f * sab * ax + saa * xx;
            score[k] = det > 0.5f ? num / det : -1.0f;
        }
    };
    const float fn = static_cast<float>(n);
    if (four) {
        // Counts n0 = i0, n1 = i1 - i0, n2 = i2 - i1, n3 = n - i2 give Saa = 9 n0 + 4 n1 + n2
        // = 5 i0 + 3 i1 + i2, Sbb = n1 + 4 n2 + 9 n3 = 9 n - i0 - 3 i1 - 5 i2 and
        // Sab = 2 (n1 + n2) = 2 (i2 - i0).
        for (int i0 = 0; i0 <= m; ++i0) {
            for (int i1 = i0; i1 <= m; ++i1) {
                const float f0 = count[i0], f1 = count[i1];
                row(i1, pr[i0] + pr[i1], pg[i0] + pg[i1], pb[i0] + pb[i1], 5.0f * f0 + 3.0f * f1,
                    1.0f, 9.0f * fn - f0 - 3.0f * f1, -5.0f, -2.0f * f0, 2.0f);
                const float bar = list.floor();
                for (int i2 = i1; i2 <= m; ++i2) {
                    if (score[i2] > bar) list.offer({score[i2], {bound[i0], bound[i1], bound[i2]}});
                }
            }
        }
    } else {
        // Counts n0 = i0, n1 = i1 - i0, n2 = n - i1 give Saa = 4 n0 + n1 = 3 i0 + i1,
        // Sbb = n1 + 4 n2 = 4 n - i0 - 3 i1 and Sab = n1 = i1 - i0.
        for (int i0 = 0; i0 <= m; ++i0) {
            const float f0 = count[i0];
            row(i0, pr[i0], pg[i0], pb[i0], 3.0f * f0, 1.0f, 4.0f * fn - f0, -3.0f, -f0, 1.0f);
            const float bar = list.floor();
            for (int i1 = i0; i1 <= m; ++i1) {
                if (score[i1] > bar) list.offer({score[i1], {bound[i0], bound[i1], n}});
            }
        }
    }
    std::int64_t ax[3];
    std::int64_t bx[3];
    for (int k = 0; k < list.count; ++k) {
        const Split& split = list.items[k];
        const int i0 = split.cut[0], i1 = split.cut[1], i2 = split.cut[2];
        std::int64_t saa, sbb, sab;
        if (four) {
            const std::int64_t n0 = i0, n1 = i1 - i0, n2 = i2 - i1, n3 = n - i2;
            saa = 9 * n0 + 4 * n1 + n2;
            sbb = n1 + 4 * n2 + 9 * n3;
            sab = 2 * (n1 + n2);
            for (int c = 0; c < 3; ++c) {
                ax[c] = prefix[i0][c] + prefix[i1][c] + prefix[i2][c];
                bx[c] = 3 * total[c] - ax[c];
            }
        } else {
            const std::int64_t n0 = i0, n1 = i1 - i0, n2 = n - i1;
            saa = 4 * n0 + n1;
            sbb = n1 + 4 * n2;
            sab = n1;
            for (int c = 0; c < 3; ++c) {
                ax[c] = prefix[i0][c] + prefix[i1][c];
                bx[c] = 2 * total[c] - ax[c];
            }
        }
        Ends e;
        if (!solve_ends(saa, sbb, sab, ax, bx, four ? 3 : 2, e)) continue;
        // The best codes per channel for the split's own positions: rounding the
        // least-squares ends one channel at a time often misses a pair that moves together.
        Positions p{};
        p.entries = four ? 4 : 3;
        const int cuts[4] = {i0, i1, four ? i2 : n, n};
        int run = 0;
        for (int i = 0; i < n; ++i) {
            while (i >= cuts[run]) ++run;
            p.of[order[i]] = run;
            ++p.count[run];
            for (int c = 0; c < 3; ++c) {
                const std::int64_t v = t.rgb[order[i]][c];
                p.sum[run][c] += v;
                p.square[run][c] += v * v;
            }
        }
        consider(t, channel_search(p, Fit{e, four, 0}, s.channel_radius), four, best);
    }
}

// One channel value on the first interpolated entry of a palette (a third of the way, or the
// midpoint) as near as it can be: the pair of codes, the lowest first code among equals.
struct SolidCodes {
    std::uint8_t a;
    std::uint8_t b;
};

SolidCodes solid_codes(int v, int bits, bool four) {
    const int top = (1 << bits) - 1;
    const auto wide = [bits](int code) { return bits == 5 ? expand5(code) : expand6(code); };
    const auto& nearest = bits == 5 ? k_nearest5 : k_nearest6;
    SolidCodes best{0, 0};
    int best_error = 1 << 30;
    for (int ca = 0; ca <= top; ++ca) {
        const int wa = wide(ca);
        // The far end that puts the entry on v, then its neighbours.
        const int target = four ? 3 * v - 2 * wa : 2 * v - wa;
        const int guess = nearest[static_cast<std::size_t>(clamp255(target))];
        for (int cb = guess - 1; cb <= guess + 1; ++cb) {
            if (cb < 0 || cb > top) continue;
            const int wb = wide(cb);
            const int entry = four ? third(wa, wb) : half(wa, wb);
            const int error = (entry - v) * (entry - v);
            if (error < best_error) {
                best_error = error;
                best = {static_cast<std::uint8_t>(ca), static_cast<std::uint8_t>(cb)};
            }
        }
    }
    return best;
}

// solid_codes of every value, per palette form (three, four colours) and code width (5, 6
// bits): built once, as every tile asks for its mean colour's fit.
struct SolidTable {
    SolidCodes codes[2][2][256];
    SolidTable() {
        for (int four = 0; four < 2; ++four) {
            for (int wide = 0; wide < 2; ++wide) {
                for (int v = 0; v < 256; ++v) codes[four][wide][v] = solid_codes(v, 5 + wide, four);
            }
        }
    }
};

// One colour for every fitted texel, each channel on the first interpolated entry.
Ends solid_ends(const int rgb[3], bool four) {
    static const SolidTable table;
    const auto& form = table.codes[four ? 1 : 0];
    const SolidCodes r = form[0][rgb[0]];
    const SolidCodes g = form[1][rgb[1]];
    const SolidCodes b = form[0][rgb[2]];
    return {{r.a, g.a, b.a}, {r.b, g.b, b.b}};
}

// Ends on a grid along the axis around the texels' extent, each quantised and measured
// exactly. Where the texels span few codes, the best palettes often put interior entries on
// the texels and the ends past them, which no least-squares fit of the texels proposes.
void axis_grid(const Texels& t, const float axis[3], int steps, bool four, Fit& best) {
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (!(length > 0.0f)) return;
    const float u[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
    float mean[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < t.n; ++i) {
        for (int c = 0; c < 3; ++c) mean[c] += static_cast<float>(t.rgb[i][c]);
    }
    for (int c = 0; c < 3; ++c) mean[c] /= static_cast<float>(t.n);
    float lo = 1e9f;
    float hi = -1e9f;
    for (int i = 0; i < t.n; ++i) {
        float d = 0.0f;
        for (int c = 0; c < 3; ++c) d += (static_cast<float>(t.rgb[i][c]) - mean[c]) * u[c];
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
    // Grid spacing: a quarter of the extent, at least the 5-bit code step.
    const float span = hi - lo;
    const float h = span / 4.0f > 4.0f ? span / 4.0f : 4.0f;
    const auto end_at = [&](float d) {
        int v[3];
        for (int c = 0; c < 3; ++c) {
            const float x = mean[c] + d * u[c];
            v[c] = clamp255(static_cast<std::int64_t>(x < 0.0f ? 0.0f : x + 0.5f));
        }
        return quantize(v);
    };
    for (int i = 0; i < steps; ++i) {
        const Rgb565 a = end_at(lo + h * static_cast<float>(i - steps / 2));
        for (int j = 0; j < steps; ++j) {
            const Rgb565 b = end_at(hi - h * static_cast<float>(j - steps / 2));
            consider(t, {a, b}, four, best);
        }
    }
}

// The best ends of one palette form for the texels.
bool is_solid(const Texels& t) {
    bool solid = true;
    for (int i = 1; i < t.n; ++i) {
        for (int c = 0; c < 3; ++c) solid = solid && t.rgb[i][c] == t.rgb[0][c];
    }
    return solid;
}

void fit_form(const Texels& t, bool four, const SearchSettings& s, Fit& best) {
    if (is_solid(t)) {
        consider(t, solid_ends(t.rgb[0], four), four, best);
        return;
    }
    float axis[3];
    principal_axis(t, axis);
    int order[16];
    sort_along(t, axis, order);
    Fit fit;
    if (s.cluster_fit) {
        cluster_fit(t, order, four, s, fit);
        for (int round = 0; round < s.axis_rounds && fit.error < 0x7fffffff && fit.error > s.axis_min_error;
             ++round) {
            int ea[3];
            int eb[3];
            widen(fit.ends.a, ea);
            widen(fit.ends.b, eb);
            const float line[3] = {static_cast<float>(eb[0] - ea[0]),
                                   static_cast<float>(eb[1] - ea[1]),
                                   static_cast<float>(eb[2] - ea[2])};
            if (line[0] == 0.0f && line[1] == 0.0f && line[2] == 0.0f) break;
            sort_along(t, line, order);
            cluster_fit(t, order, four, s, fit);
        }
    }
    axis_grid(t, axis, four ? s.grid_steps : s.three_colour_grid, four, fit);
    // A nearly flat tile is often best as its mean colour on one interpolated entry, with
    // both ends far from it: the solid-colour fit of the mean.
    int mean[3] = {0, 0, 0};
    for (int i = 0; i < t.n; ++i) {
        for (int c = 0; c < 3; ++c) mean[c] += t.rgb[i][c];
    }
    for (int c = 0; c < 3; ++c) mean[c] = (2 * mean[c] + t.n) / (2 * t.n);
    consider(t, solid_ends(mean, four), four, fit);
    if (fit.error == 0x7fffffff) {
        // The two texels furthest apart along the axis.
        const Ends e = {quantize(t.rgb[order[0]]), quantize(t.rgb[order[t.n - 1]])};
        consider(t, e, four, fit);
    }
    refine(t, s, fit);
    if (fit.error < best.error) best = fit;
}

// Largest channel below which a texel counts as dark, one level per try of fit_around_black.
constexpr int k_dark_levels[] = {24, 48, 80, 120};
constexpr int k_dark_level_count = static_cast<int>(sizeof k_dark_levels / sizeof k_dark_levels[0]);

int largest_channel(const int rgb[3]) {
    const int rg = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
    return rg > rgb[2] ? rg : rgb[2];
}

// The float lanes of the first n texels; the rest weigh nothing.
void fill_lanes(Texels& t) {
    for (int i = 0; i < 16; ++i) {
        const int from = i < t.n ? i : 0;
        t.r[i] = t.n > 0 ? static_cast<float>(t.rgb[from][0]) : 0.0f;
        t.g[i] = t.n > 0 ? static_cast<float>(t.rgb[from][1]) : 0.0f;
        t.b[i] = t.n > 0 ? static_cast<float>(t.rgb[from][2]) : 0.0f;
        t.weight[i] = i < t.n ? 1.0f : 0.0f;
    }
}

// Three-colour fits that leave the dark texels to black: at each level, the texels darker than
// it are dropped, the others get their own three-colour fit (which a fit of all the texels,
// pulled toward black, does not find), and its ends are measured and refined over every texel
// with black on offer.
void fit_around_black(const Texels& t, const SearchSettings& s, Fit& best) {
    int dropped_before = 0;
    const int levels = s.black_levels < k_dark_level_count ? s.black_levels : k_dark_level_count;
    for (int level = 0; level < levels; ++level) {
        Texels rest;
        for (int i = 0; i < t.n; ++i) {
            if (largest_channel(t.rgb[i]) < k_dark_levels[level]) continue;
            for (int c = 0; c < 3; ++c) rest.rgb[rest.n][c] = t.rgb[i][c];
            ++rest.n;
        }
        const int dropped = t.n - rest.n;
        if (rest.n == 0) break;
        if (dropped == dropped_before) continue;
        dropped_before = dropped;
        fill_lanes(rest);
        Fit own;
        fit_form(rest, false, s, own);
        Fit fit;
        consider(t, own.ends, false, fit);
        refine(t, s, fit);
        if (fit.error < best.error) best = fit;
    }
}

void write_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices,
                 std::uint8_t block[8]) {
    block[0] = static_cast<std::uint8_t>(c0);
    block[1] = static_cast<std::uint8_t>(c0 >> 8);
    block[2] = static_cast<std::uint8_t>(c1);
    block[3] = static_cast<std::uint8_t>(c1 >> 8);
    for (int k = 0; k < 4; ++k) block[4 + k] = static_cast<std::uint8_t>(indices >> (8 * k));
}

}  // namespace

void encode_colour(const ColourTile& tile, bool four_only, bool opaque_black,
                   const SearchSettings& settings, std::uint8_t block[8]) {
    Texels t;
    for (int i = 0; i < 16; ++i) {
        if ((tile.fitted >> i) & 1) {
            for (int c = 0; c < 3; ++c) t.rgb[t.n][c] = tile.rgb[i][c];
            ++t.n;
        }
    }
    fill_lanes(t);

    if (t.n == 0) {
        // Nothing but transparent texels (or none at all): three-colour black.
        std::uint32_t indices = 0;
        for (int i = 0; i < 16; ++i) {
            if ((tile.transparent >> i) & 1) indices |= 3u << (2 * i);
        }
        write_block(0, 0, indices, block);
        return;
    }

    const bool transparent = tile.transparent != 0;
    t.black = opaque_black && !four_only && !transparent;
    Fit best;
    SearchSettings four_only_settings = settings;
    four_only_settings.split_trials = settings.four_only_split_trials;
    four_only_settings.grid_steps = settings.four_only_grid_steps;
    four_only_settings.axis_rounds = settings.four_only_axis_rounds;
    if (!transparent) fit_form(t, true, four_only ? four_only_settings : settings, best);
    // A solid tile's three-colour fit costs next to nothing: always tried.
    if (transparent || (!four_only && settings.three_colour && best.error > 0 &&
                        (best.error > settings.three_colour_min_error || is_solid(t)))) {
        fit_form(t, false, settings, best);
    }
    if (t.black && best.error > 0) {
        bool dark = false;
        for (int i = 0; i < t.n; ++i) {
            dark = dark || largest_channel(t.rgb[i]) < k_dark_levels[k_dark_level_count - 1];
        }
        if (dark) fit_around_black(t, settings, best);
    }

    // Positions to indices; the order of the endpoints picks the palette form.
    float pal[4][3];
    const int entries = palette_of(best.ends, best.four, t.black, pal);
    const std::uint16_t ca = pack565(best.ends.a);
    const std::uint16_t cb = pack565(best.ends.b);
    std::uint16_t c0 = ca;
    std::uint16_t c1 = cb;
    int code_of[4] = {0, 0, 0, 3};  // position 3 of three colours: black
    if (best.four && ca != cb) {
        if (ca > cb) {
            code_of[0] = 0, code_of[1] = 2, code_of[2] = 3, code_of[3] = 1;
        } else {
            c0 = cb, c1 = ca;
            code_of[0] = 1, code_of[1] = 3, code_of[2] = 2, code_of[3] = 0;
        }
    } else if (!best.four) {
        if (ca <= cb) {
            code_of[0] = 0, code_of[1] = 2, code_of[2] = 1;
        } else {
            c0 = cb, c1 = ca;
            code_of[0] = 1, code_of[1] = 2, code_of[2] = 0;
        }
    }
    // (Four colours with equal ends: every entry is the same colour, index 0 everywhere.)
    std::uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        int code = code_of[0];
        if ((tile.transparent >> i) & 1) {
            code = 3;
        } else if ((tile.fitted >> i) & 1) {
            const int rgb[3] = {tile.rgb[i][0], tile.rgb[i][1], tile.rgb[i][2]};
            code = code_of[nearest_position(pal, entries, rgb)];
        }
        indices |= static_cast<std::uint32_t>(code) << (2 * i);
    }
    write_block(c0, c1, indices, block);
}

}  // namespace tarnwick::bcn
