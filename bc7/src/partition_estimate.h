#pragma once

#include <cstdint>

#include "fit.h"

namespace tarnwick::bc7 {

// The most promising partitions, best first, ranked by estimated squared error over all four
// channels before endpoint rounding, for 2-bit (4 levels) and 3-bit (8 levels) indices. Each
// entry packs the estimate's float bits above 6 bits of partition number.
struct PartitionEstimate {
    std::uint64_t by4[16];
    std::uint64_t by8[16];
    int count = 0;

    int partition4(int k) const { return static_cast<int>(by4[k] & 63); }
    int partition8(int k) const { return static_cast<int>(by8[k] & 63); }
};

// Estimates partitions [0, count) of the two- or three-subset table (count a multiple of 4),
// for ranking only; the best `snapped` (a multiple of 4, at most 16) by a first score get the
// finer estimate and are the candidates.
void estimate_partitions(const Texels& texels, int subsets, int count, int snapped,
                         PartitionEstimate& out);

}  // namespace tarnwick::bc7
