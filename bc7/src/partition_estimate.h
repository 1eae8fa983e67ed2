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

constexpr int k_estimate_lanes = 64;

// Per-partition results of an estimate's first phase, lane by lane.
struct AxisLanes {
    float mean[3][4][k_estimate_lanes];
    float axis[3][4][k_estimate_lanes];
    float residual[k_estimate_lanes];
    float spread[k_estimate_lanes];
};

// What estimates of one tile with one subset count share: mode 0 ranks the first 16
// three-subset partitions, mode 2 all 64, so mode 2 fits only the other 48 and snaps only the
// partitions mode 0 did not. Start each tile with a new one.
struct EstimateWork {
    AxisLanes lanes;
    int fitted = 0;  // partitions [0, fitted) have their first phase in `lanes`
    float snap4[k_estimate_lanes];
    float snap8[k_estimate_lanes];
    std::uint64_t snapped = 0;  // bit p: partition p's snapping errors are in snap4, snap8
};

// Estimates partitions [0, count) of the two- or three-subset table (count a multiple of 4),
// for ranking only; the best `snapped` (a multiple of 4, at most 16) by a first score get the
// finer estimate and are the candidates.
void estimate_partitions(const Texels& texels, int subsets, int count, int snapped,
                         PartitionEstimate& out);
// The same, reusing and extending what `work` holds from earlier estimates of this tile with
// the same subset count; the results are the same bits.
void estimate_partitions(const Texels& texels, int subsets, int count, int snapped,
                         EstimateWork& work, PartitionEstimate& out);

}  // namespace tarnwick::bc7
