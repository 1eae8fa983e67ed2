#pragma once

#include <cstdint>

#include "block_layout.h"
#include "fit.h"
#include "partition_estimate.h"
#include "search_settings.h"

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
    // The fit of each subset (the last one of modes 4 and 5: the alpha set), when complete.
    SubsetFit fits[4];
};

// Encodes the texels with one fixed configuration; exact squared error over all four channels.
// Once the error of the subsets fitted so far exceeds `bound`, stops with error INT64_MAX. A
// quick encoding whose error is below `polish_below` gets one pass of the local search. A full
// encoding given `seed`, a complete quick encoding of the same configuration, starts each
// subset's local search from the better of its own fit and the seed's, so it never ends above
// the seed. With `starts` (kept for these texels only), each subset's fit begins from the start
// made for the same members and channels by an earlier configuration, or leaves its own there.
void encode_config(const Texels& texels, const ModeConfig& config, Effort effort,
                   const SearchSettings& settings, Candidate& out, std::int64_t bound = INT64_MAX,
                   std::int64_t polish_below = INT64_MIN, const Candidate* seed = nullptr,
                   FitStarts* starts = nullptr);

}  // namespace tarnwick::bc7
