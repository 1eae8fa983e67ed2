#pragma once

#include <cstdint>

namespace tarnwick::bc7 {

// Optimal single-colour encoding for BC7 mode 5 colour channels: for every 8-bit value v, the
// stored 7-bit endpoints (q0, q1) such that index 1 (weight 21 of 64, BPTC) interpolates their
// bit-replicated values exactly to v. Every value 0..255 is reachable; among exact pairs the
// one with the closest endpoints is kept, so that neighbouring texels share similar blocks.
struct SolidEndpoints {
    std::uint8_t q0;
    std::uint8_t q1;
};

struct SolidTable {
    SolidEndpoints entry[256];
};

constexpr int solid_expand7(int q) { return (q << 1) | (q >> 6); }

constexpr SolidTable make_solid_table() {
    SolidTable table{};
    for (int v = 0; v < 256; ++v) {
        int best_spread = 1 << 30;
        // The closest exact pairs lie within a few steps of v / 2 (kept small so that the
        // table stays within every compiler's constant-evaluation budget).
        for (int q0 = v / 2 - 6; q0 <= v / 2 + 6; ++q0) {
            if (q0 < 0 || q0 > 127) continue;
            const int e0 = solid_expand7(q0);
            // (43 * e0 + 21 * e1 + 32) >> 6 == v needs e1 near (64 * v - 43 * e0) / 21.
            const int guess = (64 * v - 43 * e0) / 21 / 2;
            for (int q1 = guess - 2; q1 <= guess + 2; ++q1) {
                if (q1 < 0 || q1 > 127) continue;
                const int e1 = solid_expand7(q1);
                if (((43 * e0 + 21 * e1 + 32) >> 6) != v) continue;
                const int spread = e0 > e1 ? e0 - e1 : e1 - e0;
                if (spread < best_spread) {
                    best_spread = spread;
                    table.entry[v] = {static_cast<std::uint8_t>(q0), static_cast<std::uint8_t>(q1)};
                }
            }
        }
    }
    return table;
}

constexpr bool solid_table_is_exact(const SolidTable& table) {
    for (int v = 0; v < 256; ++v) {
        const int e0 = solid_expand7(table.entry[v].q0), e1 = solid_expand7(table.entry[v].q1);
        if (((43 * e0 + 21 * e1 + 32) >> 6) != v) return false;
    }
    return true;
}

constexpr SolidTable k_solid_mode5 = make_solid_table();
static_assert(solid_table_is_exact(k_solid_mode5), "every 8-bit value must be reachable");

}  // namespace tarnwick::bc7
