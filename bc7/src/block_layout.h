#pragma once

#include <cstdint>

#include "tables.h"

namespace tarnwick::bc7 {

// The fields of one BC7 block, before bit packing. Endpoint values are the stored (quantised)
// values, without p-bits. For modes 4 and 5, `indices` drive the colour channels and
// `alpha_indices` the alpha channel (whatever the index-selection bit makes primary).
struct BlockFields {
    int mode = 0;
    int partition = 0;
    int rotation = 0;
    int selection = 0;
    std::uint8_t endpoints[3][2][4] = {};  // [subset][end][r, g, b, a]
    std::uint8_t pbits[3][2] = {};         // [subset][end]; mode 1 keeps both ends equal
    std::uint8_t indices[16] = {};
    std::uint8_t alpha_indices[16] = {};
};

// Subset of texel i in the given mode and partition.
inline int subset_of(int mode, int partition, int texel) {
    switch (k_modes[mode].subsets) {
        case 2:
            return k_partition2[partition][texel];
        case 3:
            return k_partition3[partition][texel];
        default:
            return 0;
    }
}

// Anchor texel of a subset (BPTC: subset 0 is anchored at texel 0).
inline int anchor_of(int mode, int partition, int subset) {
    if (subset == 0) return 0;
    if (k_modes[mode].subsets == 2) return k_anchor2[partition];
    return subset == 1 ? k_anchor3_subset1[partition] : k_anchor3_subset2[partition];
}

// Bit replication of an n-bit value to 8 bits (BPTC endpoint unquantisation).
inline int expand_bits(int value, int bits) {
    return bits >= 8 ? value : (value << (8 - bits)) | (value >> (2 * bits - 8));
}

inline const std::uint8_t* weights_for(int index_bits) {
    return index_bits == 2 ? k_weights2 : (index_bits == 3 ? k_weights3 : k_weights4);
}

inline int interpolate(int e0, int e1, int weight) {
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

// Swaps endpoints so that every anchor index fits in one bit fewer, inverting the indices of
// the subset; the decoded texels are unchanged because the weight tables are symmetric.
void fix_anchors(BlockFields& fields);

// Writes the fields as a 16-byte block. The anchors must already be fixed up.
void pack_block(const BlockFields& fields, std::uint8_t block[16]);

// Reads the fields of a non-reserved block; returns false for a reserved block.
bool unpack_block(const std::uint8_t block[16], BlockFields& fields);

// Decodes the fields into 16 RGBA8 texels.
void decode_fields(const BlockFields& fields, std::uint8_t tile[64]);

}  // namespace tarnwick::bc7
