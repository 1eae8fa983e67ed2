#pragma once

#include <bimg/bimg.h>
#include <bx/allocator.h>
#include <bx/error.h>

#include <cstdint>

namespace bimg {

// Encodes one 2D image of width x height RGBA8 texels (src: rows top first, width * 4 bytes
// each, no gap; read only) into dst, which holds imageGetSize(width, height, depth 1, one
// layer, no mips, dstFormat) bytes. Blocks are stored row by row, top first, left to right;
// texels of edge blocks outside the picture repeat the nearest texel inside it.
// - BC7: our BPTC encoder, the same blocks for every quality; never fails.
// - ASTC 4x4: astc-encoder, LDR profile, quality Fastest / Default / Highest = its presets
//   10 / 60 / 98, on the calling thread. Failures record k_error_code with "Unable to
//   initialize astc config!", "Unable to alloc astc context!" or "Unable to compress astc
//   image!"; dst is then undefined.
// Any other format pair, a depth other than 1 or a zero side records k_error_code with
// "Unsupported texture encode!" and leaves dst untouched.
// Neither path copies the picture, so allocator is not drawn on; it is kept for encoders
// that need working memory. err may be null. Returns true when dst holds the image.
bool imageEncode(bx::AllocatorI* allocator, void* dst, const void* src,
                 TextureFormat::Enum srcFormat, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, TextureFormat::Enum dstFormat, Quality::Enum quality,
                 bx::Error* err);

}  // namespace bimg
