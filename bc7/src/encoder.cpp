#include "bc7/bc7.h"
#include "bc7/bc7_testing.h"
#include "encoder_modes.h"
#include "solid_table.h"

namespace tarnwick::bc7 {
namespace {

// How many of the best-estimated partitions get a full fit, per mode.
constexpr int k_partition_trials[8] = {2, 4, 2, 4, 0, 0, 0, 4};

// Cheap, likely winners first, so that later pruning has a tight bound.
constexpr int k_search_order[8] = {6, 5, 4, 7, 1, 3, 0, 2};

struct Search {
    Candidate best;
    ModeConfig best_config;
};

void consider(const Texels& texels, const ModeConfig& config, Search& search) {
    Candidate trial;
    encode_config(texels, config, false, trial);
    if (trial.error < search.best.error) {
        search.best = trial;
        search.best_config = config;
    }
}

// Ranks the partitions by estimate, then fully fits the best few.
void search_partitions(const Texels& texels, int mode, Search& search) {
    const int count = mode == 0 ? 16 : 64;
    float estimate[64];
    estimate_partitions(texels, mode, count, estimate);
    int order[64];
    for (int i = 0; i < count; ++i) order[i] = i;
    const int trials = k_partition_trials[mode];
    for (int k = 0; k < trials; ++k) {
        // Selection of the k-th best; ties go to the lower partition number.
        int best = k;
        for (int j = k + 1; j < count; ++j) {
            if (estimate[order[j]] < estimate[order[best]]) best = j;
        }
        const int t = order[k];
        order[k] = order[best];
        order[best] = t;
        ModeConfig config;
        config.mode = mode;
        config.partition = order[k];
        consider(texels, config, search);
    }
}

// Modes 0-3 decode alpha as 255; the error this costs alone bounds what they can reach.
std::int64_t opaque_mode_alpha_error(const Texels& texels) {
    std::int64_t error = 0;
    for (int i = 0; i < 16; ++i) {
        const int d = 255 - texels.v[i][3];
        error += d * d;
    }
    return error;
}

void search_mode(const Texels& texels, int mode, Search& search) {
    if (mode < 4 && opaque_mode_alpha_error(texels) >= search.best.error) return;
    if (mode == 4 || mode == 5) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            for (int selection = 0; selection < (mode == 4 ? 2 : 1); ++selection) {
                ModeConfig config;
                config.mode = mode;
                config.rotation = rotation;
                config.selection = selection;
                consider(texels, config, search);
            }
        }
    } else if (k_modes[mode].subsets > 1) {
        search_partitions(texels, mode, search);
    } else {
        ModeConfig config;
        config.mode = mode;
        consider(texels, config, search);
    }
}

void load_texels(const std::uint8_t tile[k_tile_bytes], Texels& texels) {
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) texels.v[i][c] = tile[4 * i + c];
    }
}

void finish(Search& search, const Texels& texels, std::uint8_t block[k_block_bytes]) {
    // A final local search on the winner's endpoints; it starts from the same fit, so it
    // never makes the block worse.
    Candidate polished;
    encode_config(texels, search.best_config, true, polished);
    if (polished.error < search.best.error) search.best = polished;
    fix_anchors(search.best.fields);
    pack_block(search.best.fields, block);
}

bool is_solid(const std::uint8_t tile[k_tile_bytes]) {
    for (int i = 4; i < k_tile_bytes; ++i) {
        if (tile[i] != tile[i & 3]) return false;
    }
    return true;
}

// Mode 5 reproduces any single colour exactly: colour from the table at index 1, alpha stored
// at 8 bits in both endpoints.
void encode_solid(const std::uint8_t tile[k_tile_bytes], std::uint8_t block[k_block_bytes]) {
    BlockFields fields;
    fields.mode = 5;
    for (int c = 0; c < 3; ++c) {
        fields.endpoints[0][0][c] = k_solid_mode5.entry[tile[c]].q0;
        fields.endpoints[0][1][c] = k_solid_mode5.entry[tile[c]].q1;
    }
    fields.endpoints[0][0][3] = fields.endpoints[0][1][3] = tile[3];
    for (int i = 0; i < 16; ++i) fields.indices[i] = 1;
    pack_block(fields, block);
}

}  // namespace

void encode_block(const std::uint8_t tile[k_tile_bytes], std::uint8_t block[k_block_bytes]) {
    if (is_solid(tile)) {
        encode_solid(tile, block);
        return;
    }
    Texels texels;
    load_texels(tile, texels);
    Search search;
    for (int mode : k_search_order) search_mode(texels, mode, search);
    finish(search, texels, block);
}

bool encode_block_with_mode(const std::uint8_t tile[k_tile_bytes], int mode,
                            std::uint8_t block[k_block_bytes]) {
    if (mode < 0 || mode > 7) return false;
    Texels texels;
    load_texels(tile, texels);
    Search search;
    search_mode(texels, mode, search);
    finish(search, texels, block);
    return true;
}

}  // namespace tarnwick::bc7
