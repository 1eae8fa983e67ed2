#include "mip_coverage.h"

#include <cstddef>
#include <cstdint>

namespace bimg::detail {

std::uint32_t alpha_test_threshold(double cutoff) {
    std::uint32_t threshold = 1;
    while (threshold < 255 && static_cast<double>(threshold) / 255.0 < cutoff) {
        ++threshold;
    }
    return threshold;
}

std::uint64_t count_alpha_at_least(const std::uint8_t* rgba, std::uint64_t texels,
                                   std::uint32_t threshold) {
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < texels; ++i) {
        count += rgba[i * 4 + 3] >= threshold ? 1 : 0;
    }
    return count;
}

void keep_alpha_coverage(std::uint8_t* rgba, std::uint64_t texels, std::uint32_t threshold,
                         std::uint64_t target) {
    // at_least[c]: texels with alpha >= c, for every cut c from 0 to 256.
    std::uint64_t histogram[256] = {};
    for (std::uint64_t i = 0; i < texels; ++i) {
        ++histogram[rgba[i * 4 + 3]];
    }
    std::uint64_t at_least[257];
    at_least[256] = 0;
    for (int c = 255; c >= 0; --c) {
        at_least[c] = at_least[c + 1] + histogram[c];
    }

    // The count only changes at the alpha values present, so trying every cut is exact; a cut
    // of 0 would let fully transparent texels pass, which no scale can do.
    std::uint32_t best = threshold;
    std::uint64_t best_miss = UINT64_MAX;
    std::uint32_t best_distance = UINT32_MAX;
    for (std::uint32_t c = 1; c <= 256; ++c) {
        const std::uint64_t miss =
            at_least[c] > target ? at_least[c] - target : target - at_least[c];
        const std::uint32_t distance = c > threshold ? c - threshold : threshold - c;
        if (miss < best_miss || (miss == best_miss && distance < best_distance)) {
            best = c;
            best_miss = miss;
            best_distance = distance;
        }
    }
    if (best == threshold) {
        return;  // the scale would be 1
    }
    for (std::uint64_t i = 0; i < texels; ++i) {
        std::uint8_t& alpha = rgba[i * 4 + 3];
        const std::uint32_t scaled = alpha * threshold / best;
        alpha = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    }
}

}  // namespace bimg::detail
