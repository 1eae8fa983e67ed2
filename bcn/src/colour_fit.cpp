#include "colour_fit.h"

#include <cstdint>

#include "palette.h"
#include "quantize_table.h"

namespace tarnwick::bcn {
namespace {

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

// The palette in position order (a to b): four entries, or three (the midpoint form).
int palette_of(const Ends& e, bool four, float pal[4][3]) {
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
            pal[3][c] = pal[2][c];
        }
    }
    return four ? 4 : 3;
}

// Squared RGB error of the fitted texels, each at its nearest palette entry.
int exact_error(const Texels& t, const Ends& e, bool four) {
    float pal[4][3];
    const int entries = palette_of(e, four, pal);
    float nearest[16];
    for (int i = 0; i < 16; ++i) nearest[i] = 1e9f;
    for (int k = 0; k < entries; ++k) {
        for (int i = 0; i < 16; ++i) {
            const float dr = t.r[i] - pal[k][0];
            const float dg = t.g[i] - pal[k][1];
            const float db = t.b[i] - pal[k][2];
            const float d = dr * dr + dg * dg + db * db;
            nearest[i] = d < nearest[i] ? d : nearest[i];
        }
    }
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<int>(nearest[i] * t.weight[i]);
    return sum;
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

// Refits the ends to the texels' exact positions in the current palette.
bool refit(const Texels& t, const Fit& fit, Ends& out) {
    float pal[4][3];
    const int entries = palette_of(fit.ends, fit.four, pal);
    const int steps = entries - 1;
    std::int64_t saa = 0, sbb = 0, sab = 0;
    std::int64_t ax[3] = {0, 0, 0};
    std::int64_t bx[3] = {0, 0, 0};
    for (int i = 0; i < t.n; ++i) {
        const int s = nearest_position(pal, entries, t.rgb[i]);
        const int alpha = steps - s;
        saa += alpha * alpha;
        sbb += s * s;
        sab += alpha * s;
        for (int c = 0; c < 3; ++c) {
            ax[c] += alpha * t.rgb[i][c];
            bx[c] += s * t.rgb[i][c];
        }
    }
    return solve_ends(saa, sbb, sab, ax, bx, steps, out);
}

void consider(const Texels& t, const Ends& e, bool four, Fit& best) {
    const int error = exact_error(t, e, four);
    if (error < best.error) best = {e, four, error};
}

// Least-squares refits, then the local search: each endpoint channel one code up and down,
// the best move taken, until none helps.
void refine(const Texels& t, const SearchSettings& s, Fit& fit) {
    for (int round = 0; round < s.refit_rounds && fit.error > 0; ++round) {
        Ends e;
        const int before = fit.error;
        if (refit(t, fit, e)) consider(t, e, fit.four, fit);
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

constexpr int k_max_split_trials = 8;

// A split of the sorted texels into runs, scored by its least-squares objective num / det
// (larger is better; the error is the texels' energy less it).
struct Split {
    std::int64_t num;
    std::int64_t det;
    int cut[3];
};

// The best `keep` splits so far, best first; earlier splits win ties.
struct SplitList {
    Split items[k_max_split_trials];
    int count = 0;
    int keep = 1;

    void offer(const Split& s) {
        int at = count;
        while (at > 0 && s.num * items[at - 1].det > items[at - 1].num * s.det) --at;
        if (at >= keep) return;
        const int last = count < keep ? count : keep - 1;
        for (int i = last; i > at; --i) items[i] = items[i - 1];
        items[at] = s;
        if (count < keep) ++count;
    }
};

std::int64_t objective(std::int64_t saa, std::int64_t sbb, std::int64_t sab,
                       const std::int64_t ax[3], const std::int64_t bx[3]) {
    std::int64_t aa = 0, bb = 0, ab = 0;
    for (int c = 0; c < 3; ++c) {
        aa += ax[c] * ax[c];
        bb += bx[c] * bx[c];
        ab += ax[c] * bx[c];
    }
    return sbb * aa - 2 * sab * ab + saa * bb;
}

// Exhaustive cluster fit: every split of the sorted texels into consecutive runs, one run per
// palette position, scored in closed form from prefix sums; the best few are quantised and
// measured exactly.
void cluster_fit(const Texels& t, const int order[16], bool four, const SearchSettings& s,
                 Fit& best) {
    std::int64_t prefix[17][3];
    for (int c = 0; c < 3; ++c) prefix[0][c] = 0;
    for (int i = 0; i < t.n; ++i) {
        for (int c = 0; c < 3; ++c) prefix[i + 1][c] = prefix[i][c] + t.rgb[order[i]][c];
    }
    const int n = t.n;
    const std::int64_t* total = prefix[n];
    SplitList list;
    list.keep = s.split_trials < k_max_split_trials ? s.split_trials : k_max_split_trials;
    std::int64_t ax[3];
    std::int64_t bx[3];
    if (four) {
        // Positions 0..3 with weights (3 - s, s): ax = P0 + P1 + P2, bx = 3 T - ax.
        for (int i0 = 0; i0 <= n; ++i0) {
            for (int i1 = i0; i1 <= n; ++i1) {
                for (int i2 = i1; i2 <= n; ++i2) {
                    const std::int64_t n0 = i0, n1 = i1 - i0, n2 = i2 - i1, n3 = n - i2;
                    const std::int64_t saa = 9 * n0 + 4 * n1 + n2;
                    const std::int64_t sbb = n1 + 4 * n2 + 9 * n3;
                    const std::int64_t sab = 2 * (n1 + n2);
                    const std::int64_t det = saa * sbb - sab * sab;
                    if (det <= 0) continue;
                    for (int c = 0; c < 3; ++c) {
                        ax[c] = prefix[i0][c] + prefix[i1][c] + prefix[i2][c];
                        bx[c] = 3 * total[c] - ax[c];
                    }
                    list.offer({objective(saa, sbb, sab, ax, bx), det, {i0, i1, i2}});
                }
            }
        }
    } else {
        // Positions 0..2 with weights (2 - s, s): ax = P0 + P1, bx = 2 T - ax.
        for (int i0 = 0; i0 <= n; ++i0) {
            for (int i1 = i0; i1 <= n; ++i1) {
                const std::int64_t n0 = i0, n1 = i1 - i0, n2 = n - i1;
                const std::int64_t saa = 4 * n0 + n1;
                const std::int64_t sbb = n1 + 4 * n2;
                const std::int64_t sab = n1;
                const std::int64_t det = saa * sbb - sab * sab;
                if (det <= 0) continue;
                for (int c = 0; c < 3; ++c) {
                    ax[c] = prefix[i0][c] + prefix[i1][c];
                    bx[c] = 2 * total[c] - ax[c];
                }
                list.offer({objective(saa, sbb, sab, ax, bx), det, {i0, i1, n}});
            }
        }
    }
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
        if (solve_ends(saa, sbb, sab, ax, bx, four ? 3 : 2, e)) consider(t, e, four, best);
    }
}

// One colour for every fitted texel: per channel, the pair of codes whose first interpolated
// entry (a third of the way, or the midpoint) comes nearest to it.
Ends solid_ends(const int rgb[3], bool four) {
    int a[3];
    int b[3];
    for (int c = 0; c < 3; ++c) {
        const int bits = c == 1 ? 6 : 5;
        const int top = (1 << bits) - 1;
        const auto wide = [bits](int code) { return bits == 5 ? expand5(code) : expand6(code); };
        const auto& nearest = bits == 5 ? k_nearest5 : k_nearest6;
        const int v = rgb[c];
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
                    a[c] = ca;
                    b[c] = cb;
                }
            }
        }
    }
    return {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
}

// The best ends of one palette form for the texels.
void fit_form(const Texels& t, bool four, const SearchSettings& s, Fit& best) {
    bool solid = true;
    for (int i = 1; i < t.n; ++i) {
        for (int c = 0; c < 3; ++c) solid = solid && t.rgb[i][c] == t.rgb[0][c];
    }
    if (solid) {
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
        for (int round = 0; round < s.axis_rounds && fit.error < 0x7fffffff; ++round) {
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
    if (fit.error == 0x7fffffff) {
        // The two texels furthest apart along the axis.
        const Ends e = {quantize(t.rgb[order[0]]), quantize(t.rgb[order[t.n - 1]])};
        consider(t, e, four, fit);
    }
    refine(t, s, fit);
    if (fit.error < best.error) best = fit;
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

void encode_colour(const ColourTile& tile, bool four_only, const SearchSettings& settings,
                   std::uint8_t block[8]) {
    Texels t;
    for (int i = 0; i < 16; ++i) {
        if ((tile.fitted >> i) & 1) {
            for (int c = 0; c < 3; ++c) t.rgb[t.n][c] = tile.rgb[i][c];
            ++t.n;
        }
    }
    for (int i = 0; i < 16; ++i) {
        const int from = i < t.n ? i : 0;
        t.r[i] = t.n > 0 ? static_cast<float>(t.rgb[from][0]) : 0.0f;
        t.g[i] = t.n > 0 ? static_cast<float>(t.rgb[from][1]) : 0.0f;
        t.b[i] = t.n > 0 ? static_cast<float>(t.rgb[from][2]) : 0.0f;
        t.weight[i] = i < t.n ? 1.0f : 0.0f;
    }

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
    Fit best;
    if (!transparent) fit_form(t, true, settings, best);
    if (transparent || (!four_only && settings.three_colour && best.error > 0)) {
        fit_form(t, false, settings, best);
    }

    // Positions to indices; the order of the endpoints picks the palette form.
    float pal[4][3];
    const int entries = palette_of(best.ends, best.four, pal);
    const std::uint16_t ca = pack565(best.ends.a);
    const std::uint16_t cb = pack565(best.ends.b);
    std::uint16_t c0 = ca;
    std::uint16_t c1 = cb;
    int code_of[4] = {0, 0, 0, 0};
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
