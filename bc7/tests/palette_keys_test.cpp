// The palette search's eight-lane AVX2 kernel against the four-lane one it stands in for: the
// same keys, errors and totals, and early stops past the same bounds, on random members and
// endpoints of every size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "palette_keys.h"

namespace tarnwick::bc7 {
namespace {

struct Members16 {
    alignas(32) std::int16_t rg[32];
    alignas(32) std::int16_t ba[32];
};

// n members of random texels as SubsetWork lays them out: the last group padded with copies
// of the first member, and the lanes past it holding whatever was there (random here).
Members16 random_members(std::mt19937& rng, int n, bool grey) {
    std::uniform_int_distribution<int> value(0, 255);
    Members16 m;
    for (int i = 0; i < 32; ++i) m.rg[i] = m.ba[i] = static_cast<std::int16_t>(value(rng));
    const int padded = (n + 3) / 4 * 4;
    for (int k = 0; k < padded; ++k) {
        int t[4];
        for (int c = 0; c < 4; ++c) t[c] = value(rng);
        if (grey) t[1] = t[2] = t[0];
        if (k >= n) {
            for (int c = 0; c < 4; ++c) t[c] = (c < 2 ? m.rg[c] : m.ba[c - 2]);
        }
        // Lane k of group k / 4: (r, g) at 8 g + 2 (k % 4), as SubsetWork has it.
        const int at = 8 * (k / 4) + 2 * (k % 4);
        m.rg[at] = static_cast<std::int16_t>(t[0]);
        m.rg[at + 1] = static_cast<std::int16_t>(t[1]);
        m.ba[at] = static_cast<std::int16_t>(t[2]);
        m.ba[at + 1] = static_cast<std::int16_t>(t[3]);
    }
    return m;
}

template <bool Keys>
void expect_same(const Members16& m, int n, int bits, const int e0[4], const int e1[4],
                 std::int64_t bound) {
    alignas(16) std::int32_t narrow[16] = {}, wide[16] = {};
    const std::int64_t total4 = palette_keys4<Keys>(m.rg, m.ba, n, bits, e0, e1, bound, narrow);
    const std::int64_t total8 = palette_keys8(Keys, m.rg, m.ba, n, k_weight_pairs[bits].w,
                                              1 << bits, e0, e1, bound, wide);
    // The same total at or below the bound; past it, both say so (the wide kernel may check
    // the bound later, with more members added).
    if (total4 > bound) {
        ASSERT_GT(total8, bound);
    } else {
        ASSERT_EQ(total4, total8);
    }
    if (total4 <= bound) {
        for (int k = 0; k < n; ++k) ASSERT_EQ(narrow[k], wide[k]) << "member " << k;
    }
}

TEST(PaletteKeys, WideLanesMatchFourLanes) {
    if (!wide_lanes_ready()) GTEST_SKIP() << "this CPU or build has no AVX2 kernel";
    std::mt19937 rng(26);
    std::uniform_int_distribution<int> value(0, 255);
    for (int trial = 0; trial < 4000; ++trial) {
        const int n = 1 + trial % 16;
        const int bits = 2 + (trial / 16) % 3;
        const bool grey = (trial / 48) % 4 == 0;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " members, "
                                        << bits << "-bit indices");
        const Members16 m = random_members(rng, n, grey);
        int e0[4], e1[4];
        for (int c = 0; c < 4; ++c) {
            e0[c] = value(rng);
            e1[c] = value(rng);
        }
        // No bound, a bound the total stays below or reaches, one it passes midway, and zero.
        alignas(16) std::int32_t keys[16];
        const std::int64_t full = palette_keys4<false>(m.rg, m.ba, n, bits, e0, e1, INT64_MAX, keys);
        for (const std::int64_t bound : {INT64_MAX, full, full - 1, full / 2, std::int64_t{0}}) {
            expect_same<true>(m, n, bits, e0, e1, bound);
            expect_same<false>(m, n, bits, e0, e1, bound);
        }
    }
}

}  // namespace
}  // namespace tarnwick::bc7
