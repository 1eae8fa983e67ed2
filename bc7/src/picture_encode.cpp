#include <bc7/bc7.h>

#include <cstddef>
#include <cstring>

namespace tarnwick::bc7 {
namespace {

// The tile of the block whose top-left texel is (x0, y0). Texels past the right or bottom edge
// repeat the nearest texel of the picture (column and row clamped), so nothing outside the
// picture is read. Every edge-tile decision of the picture walk is made here.
void load_tile(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::uint32_t x0, std::uint32_t y0, std::uint8_t tile[k_tile_bytes]) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < 4; ++y) {
        const std::uint32_t py = y0 + y < height ? y0 + y : height - 1;
        const std::uint8_t* row = pixels + std::size_t{py} * row_bytes;
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint32_t px = x0 + x < width ? x0 + x : width - 1;
            std::memcpy(tile + 4 * (x + 4 * y), row + std::size_t{px} * 4, 4);
        }
    }
}

}  // namespace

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
            load_tile(pixels, width, height, 4 * bx, 4 * by, tile);
            encode_block(tile, out);
            out += k_block_bytes;
        }
    }
    return true;
}

}  // namespace tarnwick::bc7
