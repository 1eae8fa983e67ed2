#include "bc7/bc7.h"
#include "block_layout.h"

namespace tarnwick::bc7 {

bool decode_block(const std::uint8_t block[k_block_bytes], std::uint8_t tile[k_tile_bytes]) {
    BlockFields fields;
    if (!unpack_block(block, fields)) {
        // Reserved block: transparent black, as Direct3D requires.
        for (int i = 0; i < k_tile_bytes; ++i) tile[i] = 0;
        return false;
    }
    decode_fields(fields, tile);
    return true;
}

}  // namespace tarnwick::bc7
