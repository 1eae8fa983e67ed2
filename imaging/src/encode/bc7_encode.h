#pragma once

#include <bimg/encode.h>

#include <cstddef>
#include <cstdint>

#include "encode/encode_level.h"

namespace bimg::detail {

// Encodes width x height RGBA8 texels (width, height >= 1) into BC7 blocks at dst (dst_size
// bytes, the whole payload): block rows top first, left to right, 16 bytes each, through the
// bc7 library's picture walk (edge tiles repeat the nearest picture texel). The block rows are
// shared by the workers options asks for. Never fails when dst_size holds the payload.
bool bc7_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                      std::uint32_t width, std::uint32_t height, const EncodeOptions& options);

// As bc7_encode_rgba8 for every level at once: the block rows of all levels are one queue that
// the workers share, largest level first, so the small levels never run one after another on one
// core. Progress counts the blocks of all levels. False when a dst_size is too small for its
// level (that level's blocks are then undefined).
bool bc7_encode_levels(const LevelSpan* levels, std::uint32_t count,
                       const EncodeOptions& options);

}  // namespace bimg::detail
