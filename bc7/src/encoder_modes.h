#pragma once

#include <cstdint>

#include "block_layout.h"
#include "fit.h"

namespace tarnwick::bc7 {

// One choice of mode and its block-wide parameters.
struct ModeConfig {
    int mode = 6;
    int partition = 0;
    int rotation = 0;
    int selection = 0;
};

struct Candidate {
    BlockFields fields;
    std::int64_t error = INT64_MAX;
};

// Encodes the texels with one fixed configuration; exact squared error over all four channels.
void encode_config(const Texels& texels, const ModeConfig& config, Effort effort,
                   Candidate& out);

// Estimated squared error of each partition over all four channels, before endpoint rounding,
// for 2-bit (4 levels) and 3-bit (8 levels) indices.
struct PartitionEstimate {
    float error4[64];
    float error8[64];
};

// Estimates partitions [0, count) of the two- or three-subset table, for ranking only.
void estimate_partitions(const Texels& texels, int subsets, int count, PartitionEstimate& out);

}  // namespace tarnwick::bc7
