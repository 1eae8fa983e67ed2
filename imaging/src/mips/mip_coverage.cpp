#include "mips/mip_coverage.h"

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

    // Every scale from threshold / weakest (weakest: the least alpha present at or above the
    // cut) up to, not including, threshold / below (below: the largest alpha present under the
    // cut) passes the same texels. The middle of that range is taken, so that the passing
    // texels sit above the threshold, and the others under it, by a margin a block encoder's
    // small alpha error does not cross; the bare threshold / weakest would put the weakest
    // passing texels exactly on the threshold. With nothing but transparent texels under the
    // cut, the weakest is mapped halfway from the threshold to 255; with no texel at or above
    // it (none is to pass), the scale is threshold / 256.
    std::uint32_t weakest = best;
    while (weakest < 256 && histogram[weakest] == 0) {
        ++weakest;
    }
    std::uint32_t below = best - 1;
    while (below > 0 && histogram[below] == 0) {
        --below;
    }
    std::uint64_t numerator = threshold;
    std::uint64_t denominator = 256;
    if (weakest < 256 && below > 0) {
        numerator = std::uint64_t{threshold} * (below + weakest);
        denominator = std::uint64_t{2} * weakest * below;
    } else if (weakest < 256) {
        numerator = (threshold + 256) / 2;
        denominator = weakest;
    }
    for (std::uint64_t i = 0; i < texels; ++i) {
        std::uint8_t& alpha = rgba[i * 4 + 3];
        const std::uint64_t scaled = alpha * numerator / denominator;
        alpha = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    }
}

}  // namespace bimg::detail
