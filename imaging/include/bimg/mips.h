#pragma once

#include <bimg/bimg.h>
#include <bx/error.h>

#include <cstdint>

namespace bimg {

// Where the mip filter reads past the picture's edge.
struct MipEdge {
    enum Enum {
        Clamp = 0,  // repeat the edge texels (atlases, UI, anything that does not tile)
        Wrap = 1,   // read the opposite edge (tiling textures: no seam at a distance)
    };
};

// The filter kernel of one 2:1 reduction (or of any other reduction imageResize makes).
struct MipFilter {
    enum Enum {
        Lanczos3 = 0,  // Lanczos, radius 3 output texels: the default (see the README's figures)
        Kaiser = 1,    // Kaiser-windowed sinc, radius 3, beta 4
        Lanczos2 = 2,  // Lanczos, radius 2
        Box = 3,       // box of the exact footprint (fractional edge weights for odd sides)
        Lanczos8 = 4,  // Lanczos, radius 8: too slow for the chain; the benchmarks' reference
    };
};

// How the levels of a chain are made from RGBA8 texels.
struct MipOptions {
    // Colour is sRGB-encoded: it is filtered in linear light (16-bit linear values) and encoded
    // back with correct rounding. Alpha is always linear.
    bool srgb = false;
    // RGB holds a tangent-space normal (x, y, z from [0, 255] to [-1, 1]): the vectors are
    // averaged and renormalised to unit length. srgb is ignored: a normal map is never sRGB.
    bool normalMap = false;
    MipEdge::Enum edge = MipEdge::Clamp;
    MipFilter::Enum filter = MipFilter::Lanczos3;
    // In (0, 1): the texture is drawn with an alpha test at this value, and each level's alpha
    // is scaled so that the share of texels at or above it stays level 0's. Otherwise off.
    double alphaCutoff = 0.0;
    // Workers making one level, the calling thread included. 0: one per CPU this process may
    // run on, fewer for small levels. The bytes never depend on it.
    std::uint32_t numWorkers = 0;
};

// Levels of a full chain of a width x height picture, down to 1x1: floor(log2(max(w, h))) + 1
// (the KTX 1 rule). 0 when a side is 0.
std::uint32_t imageMipCount(std::uint32_t width, std::uint32_t height);

// Side of level `level` of a side of `side` texels: max(1, side >> level).
std::uint32_t imageMipSide(std::uint32_t side, std::uint32_t level);

// Bytes of RGBA8 texels of levels 1 to numLevels - 1 of a width x height picture, laid out one
// after another, largest first, rows top first with no gap: what imageMipChain writes.
std::uint64_t imageMipChainBytes(std::uint32_t width, std::uint32_t height,
                                 std::uint32_t numLevels);

// Makes levels 1 to numLevels - 1 of the RGBA8 picture src (level 0, width x height, rows top
// first, no gap; read only) into dst, which holds imageMipChainBytes bytes. Each level is made
// from the level above it with a 2:1 reduction per axis (a side that is already 1 is kept), then
// has its alpha scaled when options ask for a cutoff. Alpha-weighted: colour is averaged weighted
// by alpha, and where the whole footprint is transparent the plain average is kept; an opaque
// picture stays exactly opaque. What the clamp to the 8-bit range cuts off a texel goes to its
// neighbours, so each level keeps level 0's mean of alpha (of colour, when opaque).
// Integer and IEEE double arithmetic in a fixed order, and tables: the same bytes on every
// machine, build and worker count. Working memory per worker is a few hundred KiB, never a copy of the
// picture. Records k_error_code with "Unsupported mip chain!" (and writes nothing) for a null
// pointer, a zero side or numLevels outside [1, imageMipCount]. err may be null.
bool imageMipChain(const void* src, std::uint32_t width, std::uint32_t height,
                   std::uint32_t numLevels, void* dst, const MipOptions& options, bx::Error* err);

// One reduction of the RGBA8 picture src (srcWidth x srcHeight) to dst (dstWidth x dstHeight,
// each side from 1 to the source's), with the filter, colour space, normal and edge rules of
// options (alphaCutoff is not applied). For benchmarks and tests of the filter. Records
// "Unsupported mip chain!" for a null pointer, a zero side or a side larger than the source's.
bool imageResize(const void* src, std::uint32_t srcWidth, std::uint32_t srcHeight, void* dst,
                 std::uint32_t dstWidth, std::uint32_t dstHeight, const MipOptions& options,
                 bx::Error* err);

// Texels of a width x height RGBA8 picture whose alpha passes an alpha test at cutoff: alpha /
// 255 >= cutoff.
std::uint64_t imageAlphaCoverage(const void* rgba, std::uint32_t width, std::uint32_t height,
                                 double cutoff);

}  // namespace bimg
