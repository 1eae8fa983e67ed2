#pragma once

#include <bimg/bimg.h>
#include <bimg/encode.h>

#include <cstdint>

#include "encode/encode_level.h"

namespace bimg::detail {

// Encodes every level into BC1, BC3, BC4 or BC5 blocks (format, which must be one of them)
// through the bcn library: block rows top first, left to right, 8 or 16 bytes each; edge tiles
// fit only the texels inside the picture. The block rows of all levels are one queue that the
// workers options asks for share, largest level first, as for BC7, and a level's rows still
// arriving are waited for before each block row. quality picks the library's effort; texels
// says what BC1's alpha and BC5's channels stand for. Progress counts the blocks of all levels.
// False when a dst_size is too small for its level or the rows never came (the blocks are then
// undefined); the same blocks for every worker count.
bool bcn_encode_levels(const LevelSpan* levels, std::uint32_t count, TextureFormat::Enum format,
                       Quality::Enum quality, const EncodeTexels& texels,
                       const EncodeOptions& options);

}  // namespace bimg::detail
