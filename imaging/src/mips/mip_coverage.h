#pragma once

#include <cstdint>

namespace bimg::detail {

// The least 8-bit alpha that passes an alpha test at cutoff (alpha / 255 >= cutoff), for a
// cutoff in (0, 1): from 1 to 255.
std::uint32_t alpha_test_threshold(double cutoff);

// Texels of rgba (texels x 4 bytes) whose alpha is at least threshold.
std::uint64_t count_alpha_at_least(const std::uint8_t* rgba, std::uint64_t texels,
                                   std::uint32_t threshold);

// Scales the alpha of rgba (texels x 4 bytes) so that the count of texels with alpha at least
// threshold (1..255) comes as close to target as any scale can bring it. A cut alpha c is
// chosen so that exactly the texels at or above c pass: c is searched over every value, and of
// the cuts that come equally close the one nearest the threshold (the least change) is taken.
// The scale is then the middle of those that pass exactly those texels (alpha' = min(255,
// floor(alpha * s))), so the alpha of passing and failing texels keeps a margin from the
// threshold. Colour is left as it is.
void keep_alpha_coverage(std::uint8_t* rgba, std::uint64_t texels, std::uint32_t threshold,
                         std::uint64_t target);

}  // namespace bimg::detail
