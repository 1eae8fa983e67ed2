#pragma once

#include <bimg/bimg.h>
#include <bx/allocator.h>
#include <bx/error.h>

#include <cstdint>

namespace bimg {

class RowsReady;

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
    // value: that many, at most one per block row for BC7 and BCn, at most 256. Threads that
    // cannot be started only make the team smaller.
    std::uint32_t numWorkers = 0;
    EncodeProgressFn progress = nullptr;  // may be null
    void* progressUserData = nullptr;
    // Null: the whole picture is there when the encode starts. Otherwise the picture's rows are
    // still being written, top first, and every worker reads a row only once the gate says it
    // is complete (BC7 and BCn: before each block row; ASTC: before each band). When the
    // producer fails, the workers stop soon and the encode fails with k_error_code and "Source
    // rows missing!"; every dst is then undefined. The gate is level 0's: with numLevels above
    // 1, levelsReady must be given too (the lower levels are made from level 0, so they cannot
    // be there yet), or the encode is refused as unsupported. The bytes written are the same as
    // without the gate.
    RowsReady* rowsReady = nullptr;
    // Null: levels 1 and below are there when the encode starts. Otherwise they are still being
    // made, top first, and counted through this gate as rows: publish(n) says levels 1 to n are
    // complete. A worker reads level k only once the gate has k; a failure ends the encode as a
    // rowsReady failure does. Workers take level 0's blocks first, so they wait here only once
    // level 0 is done. The same bytes as without it.
    RowsReady* levelsReady = nullptr;
};

// Encodes one 2D image of width x height RGBA8 texels (src: rows top first, width * 4 bytes
// each, no gap; read only) into dst, which holds imageGetSize(width, height, depth 1, one
// layer, no mips, dstFormat) bytes. Blocks are stored row by row, top first, left to right;
// texels of edge blocks outside the picture repeat the nearest texel inside it.
// - BC7: our BPTC encoder, the same blocks for every quality; never fails.
// - ASTC (4x4 and every other 2D size, with its blocks): astc-encoder, LDR profile, quality
//   Fastest / Default / Highest = its presets 10 / 60 / 98, one encoder context for the image
//   shared by the workers. Failures record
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

// One 2D image of a mip chain: width x height RGBA8 texels at src (rows top first, no gap; read
// only) and its blocks at dst, which holds imageGetSize bytes of that one image.
struct EncodeLevel {
    const void* src = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    void* dst = nullptr;
};

// Encodes numLevels images (the levels of a mip chain, or any set of 2D images) as one pool of
// work, so that small images never wait for a large one on a single core. Each level's blocks
// are exactly those imageEncode gives for that image alone, for every worker count. Progress
// counts the blocks of all levels together.
// srgb: ASTC 4x4 is encoded with astc-encoder's sRGB profile (the texture is then tagged
// 0x93D0), which changes its blocks; BC7 interpolates the stored values either way, so its
// blocks do not change. Fails as imageEncode does (and for a null levels or numLevels 0, with
// "Unsupported texture encode!"); on failure the contents of every dst are undefined.
bool imageEncodeLevels(bx::AllocatorI* allocator, const EncodeLevel* levels,
                       std::uint32_t numLevels, TextureFormat::Enum srcFormat,
                       TextureFormat::Enum dstFormat, Quality::Enum quality, bool srgb,
                       const EncodeOptions& options, bx::Error* err);

// What the texels stand for, where a format keeps less than RGBA8 of them. The defaults are the
// plain picture. Unlike EncodeOptions, these change the blocks.
struct EncodeTexels {
    // BC1: how the file names its blocks (imageWriteKtx's bc1Alpha). Opaque: every texel
    // decodes opaque, and a three-colour block's black may stand for dark texels. PunchThrough:
    // a texel is stored transparent exactly when alpha / 255 is below alphaCutoff, and opaque
    // otherwise (alpha is then 0 or 255).
    Bc1Alpha::Enum bc1Alpha = Bc1Alpha::Opaque;
    // BC1 with PunchThrough: the cut, in (0, 1); anything else means 0.5 (alpha 128 and above
    // stays opaque).
    double alphaCutoff = 0.0;
    // BC5: RGB holds a tangent-space normal (x, y, z from [0, 255] to [-1, 1]); R and G store x
    // and y of the vector renormalised to unit length, so that z = sqrt(1 - x^2 - y^2) rebuilds
    // it. Other formats ignore it.
    bool normalMap = false;
};

// As above for every format the layer writes, the ASTC sizes and the BCn formats included:
// - ASTC WxH: as ASTC 4x4 with WxH blocks (the blocks of astc-encoder at the same preset,
//   profile and block size).
// - BC1, BC3, BC4, BC5: the bcn library's encoders at the effort quality names (Fastest,
//   Default, Highest), as texels says; never fail. (imageEncode encodes them as the default
//   EncodeTexels: BC1 opaque.) BC4 stores R, BC5 R and G, BC3 RGB as BC1's
//   four-colour blocks and A as a BC4 block. srgb does not change their blocks (the values are
//   interpolated as stored), and BC4 and BC5 have no sRGB form: srgb with them is refused as an
//   unsupported encode.
bool imageEncodeLevels(bx::AllocatorI* allocator, const EncodeLevel* levels,
                       std::uint32_t numLevels, TextureFormat::Enum srcFormat,
                       TextureFormat::Enum dstFormat, Quality::Enum quality, bool srgb,
                       const EncodeTexels& texels, const EncodeOptions& options, bx::Error* err);

}  // namespace bimg
