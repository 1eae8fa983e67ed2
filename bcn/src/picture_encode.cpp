#include <bcn/bcn.h>

#include <cstddef>

#include "edge_tile.h"

namespace tarnwick::bcn {
namespace {

bool known(BlockFormat format) {
    return format == BlockFormat::BC1 || format == BlockFormat::BC3 ||
           format == BlockFormat::BC4 || format == BlockFormat::BC5;
}

}  // namespace

bool encode_block_rows(BlockFormat format, const BlockOptions& options,
                       const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint32_t first_row, std::uint32_t row_count, std::uint8_t* dst,
                       std::size_t dst_size) {
    if (!known(format) || pixels == nullptr || dst == nullptr || width == 0 || height == 0) {
        return false;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(block_bytes(format));
    const std::uint64_t across = (std::uint64_t{width} + 3) / 4;
    const std::uint64_t down = (std::uint64_t{height} + 3) / 4;
    if (first_row > down || row_count > down - first_row || across * down * bytes > dst_size) {
        return false;
    }
    std::uint8_t tile[k_tile_bytes];
    std::uint8_t* out = dst + first_row * across * bytes;
    for (std::uint32_t by = first_row; by < first_row + row_count; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            const std::uint16_t real = bc7::load_edge_tile(pixels, width, height, 4 * bx, 4 * by, tile);
            encode_block(format, tile, real, options, out);
            out += bytes;
        }
    }
    return true;
}

}  // namespace tarnwick::bcn
