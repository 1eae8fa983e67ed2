#pragma once

// For each 8-bit value, the 5-bit and 6-bit codes whose bit-replicated widening (as BC1
// endpoints read, EXT_texture_compression_s3tc) is nearest to it; the lower code on a tie.

#include <array>
#include <cstdint>

#include "palette.h"

namespace tarnwick::bcn {

template <int bits>
constexpr std::array<std::uint8_t, 256> nearest_codes() {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        int best_distance = 256;
        for (int code = 0; code < (1 << bits); ++code) {
            const int wide = bits == 5 ? expand5(code) : expand6(code);
            const int distance = wide > v ? wide - v : v - wide;
            if (distance < best_distance) {
                best_distance = distance;
                best = code;
            }
        }
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(best);
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> k_nearest5 = nearest_codes<5>();
inline constexpr std::array<std::uint8_t, 256> k_nearest6 = nearest_codes<6>();

}  // namespace tarnwick::bcn
