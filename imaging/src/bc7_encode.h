#pragma once

#include <cstdint>

namespace bimg::detail {

// Encodes width x height RGBA8 texels (width, height >= 1) into BC7 blocks at dst: block rows
// top first, left to right, 16 bytes each. Edge tiles repeat the nearest picture texel (column
// and row clamped), so nothing past a row or the picture is read. Never fails.
void bc7_encode_rgba8(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width,
                      std::uint32_t height);

}  // namespace bimg::detail
