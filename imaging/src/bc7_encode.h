#pragma once

#include <bimg/encode.h>

#include <cstddef>
#include <cstdint>

namespace bimg::detail {

// Encodes width x height RGBA8 texels (width, height >= 1) into BC7 blocks at dst (dst_size
// bytes, the whole payload): block rows top first, left to right, 16 bytes each, through the
// bc7 library's picture walk (edge tiles repeat the nearest picture texel). The block rows are
// shared by the workers options asks for. Never fails when dst_size holds the payload.
bool bc7_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                      std::uint32_t width, std::uint32_t height, const EncodeOptions& options);

}  // namespace bimg::detail
