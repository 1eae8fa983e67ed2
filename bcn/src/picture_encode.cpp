#include <bcn/bcn.h>

#include <cstddef>
#include <cstring>

namespace tarnwick::bcn {
namespace {

bool known(BlockFormat format) {
    return format == BlockFormat::BC1 || format == BlockFormat::BC3 ||
           format == BlockFormat::BC4 || format == BlockFormat::BC5;
}

// The tile of the block whose top-left texel is (x0, y0), and the mask of its real texels (bit
// x + 4 * y). Texels past the right or bottom edge repeat the nearest texel of the picture, so
// nothing outside it is read; they are not fitted.
std::uint16_t load_tile(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                        std::uint32_t x0, std::uint32_t y0, std::uint8_t tile[k_tile_bytes]) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::uint16_t real = 0;
    for (std::uint32_t y = 0; y < 4; ++y) {
        const std::uint32_t py = y0 + y < height ? y0 + y : height - 1;
        const std::uint8_t* row = pixels + std::size_t{py} * row_bytes;
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint32_t px = x0 + x < width ? x0 + x : width - 1;
            std::memcpy(tile + 4 * (x + 4 * y), row + std::size_t{px} * 4, 4);
            if (x0 + x < width && y0 + y < height) {
                real = static_cast<std::uint16_t>(real | (1u << (x + 4 * y)));
            }
        }
    }
    return real;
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
            const std::uint16_t real = load_tile(pixels, width, height, 4 * bx, 4 * by, tile);
            encode_block(format, tile, real, options, out);
            out += bytes;
        }
    }
    return true;
}

}  // namespace tarnwick::bcn
