#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnwick::bc7 {

// The 4x4 tile (64 bytes of RGBA8) of the block whose top-left texel is (x0, y0), and the mask of
// its real texels (bit x + 4 * y). Texels past the right or bottom edge are padding: they repeat
// the nearest texel of the picture (column and row clamped), so nothing outside the picture is
// read, but they are never displayed, so the encoders do not fit them. Every edge-tile decision
// of a picture walk is made here; the BC1-BC5 walk shares it.
inline std::uint16_t load_edge_tile(const std::uint8_t* pixels, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t x0, std::uint32_t y0,
                                    std::uint8_t tile[64]) {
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

}  // namespace tarnwick::bc7
