#pragma once

// The palette search of a subset fit: for two expanded endpoints, each member's best index and
// its exact decoded error. Four members per step in simd4.h's lanes (SSE2 or plain C++), or
// eight in AVX2 lanes where the CPU has them (wide_lanes.h): integer lanes and exact sums, so
// every form gives the same keys, errors and totals, and stops early past the same bounds.

#include <cstdint>

#include "wide_lanes.h"
#include "simd4.h"
#include "tables.h"

namespace tarnwick::bc7 {

// Interpolation weights in 16-bit lanes, two index values per row: w(j) x 4, w(j + 1) x 4.
struct WeightPairs {
    alignas(16) std::int16_t w[8][8];
};

constexpr WeightPairs make_weight_pairs(int bits) {
    WeightPairs pairs{};
    const std::uint8_t* table = bits == 2 ? k_weights2 : (bits == 3 ? k_weights3 : k_weights4);
    for (int j = 0; j < (1 << bits); ++j) {
        for (int c = 0; c < 4; ++c) {
            pairs.w[j / 2][4 * (j % 2) + c] = table[j];
        }
    }
    return pairs;
}

constexpr WeightPairs k_weight_pairs[5] = {
    {}, {}, make_weight_pairs(2), make_weight_pairs(3), make_weight_pairs(4)};

// Best key (error * 16 + index) of each member for the palette between two expanded
// endpoints, four members per step (the members as SubsetWork holds them: (r, g) and (b, a)
// 16-bit pairs, padded to a whole group of four). BPTC interpolation of the palette in 16-bit lanes is exact (at most
// 64 * 255 + 32). Texels are taken four at a time; after each group the running error is
// checked against `bound`, so a candidate that cannot win stops early. Returns the error, or a
// value above `bound` after an early stop (the keys are then incomplete). Keys stay below
// 2^22, so their minimum is taken exactly in float lanes (one operation, where SSE2 has no
// 32-bit integer minimum); the lower key wins, and among equal errors the lower index.
// With `Keys` false only the errors are wanted: the lanes hold the bare errors (also exact in
// float) and `keys` receives them without indices; the total is the same.
template <bool Keys>
std::int64_t palette_keys4(const std::int16_t* members_rg, const std::int16_t* members_ba, int n,
                           int index_bits, const int e0[4], const int e1[4], std::int64_t bound,
                           std::int32_t keys[16]) {
    const auto h = [](int x) { return static_cast<std::int16_t>(x); };
    // ((64 - w) e0 + w e1 + 32) >> 6 is e0 + (w (e1 - e0) + 32) >> 6, the shift rounding down:
    // 64 e0 leaves the shift whole. Every term stays within 16 bits (|w (e1 - e0)| <= 16320).
    const I4 end0 = I4::pairs16(h(e0[0]), h(e0[1]), h(e0[2]), h(e0[3]));
    const I4 span =
        I4::pairs16(h(e1[0] - e0[0]), h(e1[1] - e0[1]), h(e1[2] - e0[2]), h(e1[3] - e0[3]));
    const I4 rounding = I4::pairs16(32, 32, 32, 32);
    const WeightPairs& pairs = k_weight_pairs[index_bits];
    const int levels = 1 << index_bits;
    // Palette entry j as (r, g) and (b, a) pairs broadcast to all four lanes.
    I4 prg[16], pba[16];
    for (int j = 0; j < levels; j += 2) {
        const I4 w = I4::load(pairs.w[j / 2]);
        const I4 pal = add16(end0, sar16<6>(add16(mullo16(span, w), rounding)));
        prg[j] = shuffle32<0x00>(pal);
        pba[j] = shuffle32<0x55>(pal);
        prg[j + 1] = shuffle32<0xaa>(pal);
        pba[j + 1] = shuffle32<0xff>(pal);
    }
    std::int64_t total = 0;
    for (int g = 0; 4 * g < n; ++g) {
        const I4 rg = I4::load(members_rg + 8 * g);
        const I4 ba = I4::load(members_ba + 8 * g);
        // Four running minima over interleaved levels keep the dependency chains short; the
        // key holds the index, so the order of the minima does not matter.
        F4 minima[4];
        for (int u = 0; u < 4; ++u) {
            const I4 drg = sub16(rg, prg[u]);
            const I4 dba = sub16(ba, pba[u]);
            const I4 err = add32(madd16(drg, drg), madd16(dba, dba));
            minima[u] = Keys ? to_float(shl32<4>(err) | I4::splat(u)) : to_float(err);
        }
        for (int j = 4; j < levels; j += 4) {
            for (int u = 0; u < 4; ++u) {
                const I4 drg = sub16(rg, prg[j + u]);
                const I4 dba = sub16(ba, pba[j + u]);
                const I4 err = add32(madd16(drg, drg), madd16(dba, dba));
                minima[u] = min4(Keys ? to_float(shl32<4>(err) | I4::splat(j + u)) : to_float(err),
                                 minima[u]);
            }
        }
        const I4 best = to_int(min4(min4(minima[0], minima[1]), min4(minima[2], minima[3])));
        best.store(keys + 4 * g);
        if (n - 4 * g >= 4) {
            // Horizontal sum of the four errors (each below 2^18, so no overflow).
            I4 sum = Keys ? shr32<4>(best) : best;
            sum = add32(sum, shuffle32<0x4e>(sum));
            sum = add32(sum, shuffle32<0xb1>(sum));
            total += sum.lane0();
        } else {
            for (int l = 0; l < n - 4 * g; ++l) total += keys[4 * g + l] >> (Keys ? 4 : 0);
        }
        if (total > bound) return total;
    }
    return total;
}


// palette_keys4's results, from the eight-lane kernel with `wide` (wide_lanes_ready(), asked
// once per fit rather than per trial).
template <bool Keys>
std::int64_t palette_keys(bool wide, const std::int16_t* members_rg, const std::int16_t* members_ba,
                          int n, int index_bits, const int e0[4], const int e1[4],
                          std::int64_t bound, std::int32_t keys[16]) {
    if (wide) {
        return palette_keys8(Keys, members_rg, members_ba, n, k_weight_pairs[index_bits].w,
                             1 << index_bits, e0, e1, bound, keys);
    }
    return palette_keys4<Keys>(members_rg, members_ba, n, index_bits, e0, e1, bound, keys);
}

}  // namespace tarnwick::bc7
