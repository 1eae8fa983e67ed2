// The partition estimate on tiles laid out by a partition: one exact colour per subset must
// keep that partition among the candidates, and the mode must then decode the tile exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "bc7/bc7.h"
#include "bc7/bc7_testing.h"
#include "block_layout.h"
#include "partition_estimate.h"

namespace tarnwick::bc7 {
namespace {

struct Lcg {
    std::uint32_t state;
    int next(int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    }
};

// An 8-bit value the mode's colour endpoints hold exactly: a stored value expanded by bit
// replication, with p-bit 1 where the mode has p-bits (one p-bit serves every channel).
int exact_value(int mode, int stored) {
    const ModeInfo& m = k_modes[mode];
    const bool pbit = m.endpoint_pbits || m.shared_pbits;
    const int bits = m.color_bits + (pbit ? 1 : 0);
    return expand_bits(pbit ? (stored << 1) | 1 : stored, bits);
}

bool among_candidates(const PartitionEstimate& pe, int partition, int index_bits) {
    for (int k = 0; k < pe.count; ++k) {
        if ((index_bits == 2 ? pe.partition4(k) : pe.partition8(k)) == partition) return true;
    }
    return false;
}

// Every partition of modes 1 and 3 (two subsets) and 0 and 2 (three subsets), each with a few
// random colour sets: distinct colours per subset, single-colour subsets. Such subsets made
// the ranking score a rounding error away from zero, once with its sign bit set.
TEST(Bc7PartitionEstimate, SingleColourSubsetsKeepTheirPartition) {
    constexpr int k_colour_sets = 24;
    for (const int mode : {1, 3, 0, 2}) {
        const int subsets = k_modes[mode].subsets;
        const int partitions = mode == 0 ? 16 : 64;
        Lcg rng{static_cast<std::uint32_t>(101 + mode)};
        for (int part = 0; part < partitions; ++part) {
            for (int set = 0; set < k_colour_sets; ++set) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " partition " << part << " set " << set);
                const int stored_max = (1 << k_modes[mode].color_bits) - 1;
                int colour[3][3];
                for (int s = 0; s < subsets; ++s) {
                    bool distinct = false;
                    while (!distinct) {
                        for (int c = 0; c < 3; ++c) {
                            colour[s][c] = exact_value(mode, rng.next(stored_max + 1));
                        }
                        distinct = true;
                        for (int o = 0; o < s; ++o) {
                            distinct = distinct && std::memcmp(colour[o], colour[s], sizeof colour[s]);
                        }
                    }
                }
                std::uint8_t tile[k_tile_bytes], decoded[k_tile_bytes];
                Texels texels;
                for (int i = 0; i < 16; ++i) {
                    const int s = subset_of(mode, part, i);
                    for (int c = 0; c < 3; ++c) {
                        tile[4 * i + c] = static_cast<std::uint8_t>(colour[s][c]);
                        texels.v[i][c] = colour[s][c];
                    }
                    tile[4 * i + 3] = 255;
                    texels.v[i][3] = 255;
                }
                PartitionEstimate pe;
                estimate_partitions(texels, subsets, partitions,
                                    settings_for(TileKind::Opaque).snapped, pe);
                EXPECT_TRUE(among_candidates(pe, part, k_modes[mode].index_bits));
                std::uint8_t block[k_block_bytes];
                ASSERT_TRUE(encode_block_with_mode(tile, mode, block));
                ASSERT_TRUE(decode_block(block, decoded));
                EXPECT_EQ(std::memcmp(tile, decoded, sizeof tile), 0);
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick::bc7
