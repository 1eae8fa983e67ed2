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
void encode_config(const Texels& texels, const ModeConfig& config, bool polish,
                   Candidate& out);

// Estimated error of every partition of a two- or three-subset mode, for ranking only.
void estimate_partitions(const Texels& texels, int mode, int count, float estimate[64]);

}  // namespace tarnwick::bc7
