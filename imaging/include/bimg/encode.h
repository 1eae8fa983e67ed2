#pragma once

#include <bimg/bimg.h>
#include <bx/allocator.h>
#include <bx/error.h>

#include <cstdint>

namespace bimg {

// Progress of one encode: blocks done so far out of all blocks of the image. Called on the thread
// that called imageEncode, between pieces of work, with done never decreasing; it must not call
// back into the encoder.
using EncodeProgressFn = void (*)(void* userData, std::uint64_t blocksDone,
                                  std::uint64_t blocksTotal);

// How imageEncode shares out its work. The bytes written never depend on any of it.
struct EncodeOptions {
    // Workers sharing the block grid, the calling thread included. 0: one per CPU this process
    // may run on (its affinity mask, lowered to a cgroup v2 CPU quota), but none with a share
    // too small to be worth a thread, so small pictures stay on the calling thread. Any other
    // value: that many, at most one per block row for BC7, at most 256. Threads that cannot be
    // started only make the team smaller.
    std::uint32_t numWorkers = 0;
    EncodeProgressFn progress = nullptr;  // may be null
    void* progressUserData = nullptr;
};

// Encodes one 2D image of width x height RGBA8 texels (src: rows top first, width * 4 bytes
// each, no gap; read only) into dst, which holds imageGetSize(width, height, depth 1, one
// layer, no mips, dstFormat) bytes. Blocks are stored row by row, top first, left to right;
// texels of edge blocks outside the picture repeat the nearest texel inside it.
// - BC7: our BPTC encoder, the same blocks for every quality; never fails.
// - ASTC 4x4: astc-encoder, LDR profile, quality Fastest / Default / Highest = its presets
//   10 / 60 / 98, one encoder context for the image shared by the workers. Failures record
//   k_error_code with "Unable to initialize astc config!", "Unable to alloc astc context!" or
//   (a failure in any worker) "Unable to compress astc image!"; dst is then undefined.
// The calling thread works too, with extra POSIX threads as options say (the form without
// options: numWorkers 0, no progress); all have returned before imageEncode does.
// Any other format pair, a depth other than 1 or a zero side records k_error_code with
// "Unsupported texture encode!" and leaves dst untouched.
// Neither path copies the picture, so allocator is not drawn on; it is kept for encoders
// that need working memory. err may be null. Returns true when dst holds the image.
bool imageEncode(bx::AllocatorI* allocator, void* dst, const void* src,
                 TextureFormat::Enum srcFormat, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, TextureFormat::Enum dstFormat, Quality::Enum quality,
                 const EncodeOptions& options, bx::Error* err);

bool imageEncode(bx::AllocatorI* allocator, void* dst, const void* src,
                 TextureFormat::Enum srcFormat, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, TextureFormat::Enum dstFormat, Quality::Enum quality,
                 bx::Error* err);

}  // namespace bimg
