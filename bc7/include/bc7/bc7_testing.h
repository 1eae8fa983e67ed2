#pragma once

#include <cstdint>

#include "bc7/bc7.h"

namespace tarnwick::bc7 {

// Test hook: encodes the tile with the given BC7 mode (0..7) only, searching that mode's
// partitions, rotations and index selection as the full encoder does, and skipping the
// solid-colour shortcut. Returns false (and writes nothing) for a mode outside 0..7.
bool encode_block_with_mode(const std::uint8_t tile[k_tile_bytes], int mode,
                            std::uint8_t block[k_block_bytes]);

}  // namespace tarnwick::bc7
