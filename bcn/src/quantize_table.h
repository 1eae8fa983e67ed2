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

namespace tarnwick::bcn {

// The interpolated BC1 entries of every pair of codes (a, b) at index a * codes + b: the third
// next to a, and the midpoint, both as palette.h rounds them.
template <int bits, bool thirds>
constexpr std::array<std::uint8_t, (1u << (2 * bits))> entry_table() {
    std::array<std::uint8_t, (1u << (2 * bits))> table{};
    for (int a = 0; a < (1 << bits); ++a) {
        for (int b = 0; b < (1 << bits); ++b) {
            const int wa = bits == 5 ? expand5(a) : expand6(a);
            const int wb = bits == 5 ? expand5(b) : expand6(b);
            table[static_cast<std::size_t>((a << bits) + b)] =
                static_cast<std::uint8_t>(thirds ? third(wa, wb) : half(wa, wb));
        }
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 1024> k_third5 = entry_table<5, true>();
inline constexpr std::array<std::uint8_t, 4096> k_third6 = entry_table<6, true>();
inline constexpr std::array<std::uint8_t, 1024> k_half5 = entry_table<5, false>();
inline constexpr std::array<std::uint8_t, 4096> k_half6 = entry_table<6, false>();

}  // namespace tarnwick::bcn
