#include "bc7_encode.h"

#include <bc7/bc7.h>

#include <cstddef>
#include <cstring>

namespace bimg::detail {

void bc7_encode_rgba8(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width,
                      std::uint32_t height) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::uint8_t tile[tarnwick::bc7::k_tile_bytes];

    for (std::uint32_t y0 = 0; y0 < height; y0 += 4) {
        for (std::uint32_t x0 = 0; x0 < width; x0 += 4) {
            // Texels past the right or bottom edge are padding: never displayed, not fitted.
            std::uint16_t real = 0;
            for (std::uint32_t y = 0; y < 4; ++y) {
                const std::uint32_t py = y0 + y < height ? y0 + y : height - 1;
                const std::uint8_t* row = src + std::size_t{py} * row_bytes;
                for (std::uint32_t x = 0; x < 4; ++x) {
                    const std::uint32_t px = x0 + x < width ? x0 + x : width - 1;
                    std::memcpy(tile + 4 * (x + 4 * y), row + std::size_t{px} * 4, 4);
                    if (x0 + x < width && y0 + y < height) real = static_cast<std::uint16_t>(real | (1u << (x + 4 * y)));
                }
            }
            tarnwick::bc7::encode_block_masked(tile, real, dst);
            dst += tarnwick::bc7::k_block_bytes;
        }
    }
}

}  // namespace bimg::detail
