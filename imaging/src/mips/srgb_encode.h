#pragma once

// The correctly rounded 8-bit sRGB code of a 16-bit linear value by one look-up and one
// comparison, instead of a binary search of k_linear16_to_srgb_threshold.

#include <array>
#include <cstdint>

#include "mips/srgb_tables.h"

namespace bimg::detail {

// Codes are looked up by value / 16: no two thresholds lie within 16 of each other, so a
// bucket holds at most one, and one comparison with it finishes the code.
constexpr int k_srgb_bucket_bits = 4;

constexpr bool srgb_thresholds_spaced() {
    for (int k = 1; k < 255; ++k) {
        if (k_linear16_to_srgb_threshold[k] - k_linear16_to_srgb_threshold[k - 1] <=
            (1 << k_srgb_bucket_bits)) {
            return false;
        }
    }
    return true;
}
static_assert(srgb_thresholds_spaced(), "a bucket of the sRGB look-up holds two thresholds");

// k_srgb_bucket_code[b]: the code of the bucket's first value b * 16.
constexpr std::array<std::uint8_t, (65536 >> k_srgb_bucket_bits)> make_srgb_bucket_codes() {
    std::array<std::uint8_t, (65536 >> k_srgb_bucket_bits)> codes{};
    int code = 0;
    for (std::size_t b = 0; b < codes.size(); ++b) {
        const auto value = static_cast<std::uint32_t>(b << k_srgb_bucket_bits);
        while (code < 255 && k_linear16_to_srgb_threshold[code] <= value) {
            ++code;
        }
        codes[b] = static_cast<std::uint8_t>(code);
    }
    return codes;
}
inline constexpr std::array<std::uint8_t, (65536 >> k_srgb_bucket_bits)> k_srgb_bucket_code =
    make_srgb_bucket_codes();

// How many code midpoints lie at or below value (0..65535): its correctly rounded sRGB code.
inline std::uint8_t linear16_to_srgb(std::uint32_t value) {
    const std::uint32_t code = k_srgb_bucket_code[value >> k_srgb_bucket_bits];
    const std::uint32_t up = code < 255 && k_linear16_to_srgb_threshold[code] <= value ? 1 : 0;
    return static_cast<std::uint8_t>(code + up);
}

}  // namespace bimg::detail
