#include <bc7/bc7.h>

#include <cstddef>

#include "edge_tile.h"

namespace tarnwick::bc7 {

bool encode_block_rows(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint32_t first_row, std::uint32_t row_count, std::uint8_t* dst,
                       std::size_t dst_size) {
    if (pixels == nullptr || dst == nullptr || width == 0 || height == 0) {
        return false;
    }
    const std::uint64_t across = (std::uint64_t{width} + 3) / 4;
    const std::uint64_t down = (std::uint64_t{height} + 3) / 4;
    if (first_row > down || row_count > down - first_row ||
        across * down * k_block_bytes > dst_size) {
        return false;
    }

    std::uint8_t tile[k_tile_bytes];
    std::uint8_t* out = dst + first_row * across * k_block_bytes;
    for (std::uint32_t by = first_row; by < first_row + row_count; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            const std::uint16_t real = load_edge_tile(pixels, width, height, 4 * bx, 4 * by, tile);
            encode_block_masked(tile, real, out);
            out += k_block_bytes;
        }
    }
    return true;
}

}  // namespace tarnwick::bc7
