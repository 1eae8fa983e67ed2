#pragma once

#include "fit.h"

namespace tarnwick::bc7 {

// Estimated squared error of each partition over all four channels, before endpoint rounding,
// for 2-bit (4 levels) and 3-bit (8 levels) indices. Partitions left out of the final ranking
// hold a huge value.
struct PartitionEstimate {
    float error4[64];
    float error8[64];
};

// Estimates partitions [0, count) of the two- or three-subset table (count a multiple of 4),
// for ranking only.
void estimate_partitions(const Texels& texels, int subsets, int count, PartitionEstimate& out);

}  // namespace tarnwick::bc7
