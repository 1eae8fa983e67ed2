#pragma once

#include <bimg/mips.h>

#include <cstdint>

namespace bimg::detail {

// One reduction of RGBA8 src (src_width x src_height) into RGBA8 dst (dst_width x dst_height,
// each side from 1 to the source's), separable, with the filter, colour space, normal-map and
// edge rules of options; alphaCutoff plays no part here. Colour is weighted by alpha unless the
// source is opaque or a normal map (where it would change nothing, or mean nothing). What the
// clamp to [0, 255] cuts off a texel (the sinc lobes' ringing) is taken from or given to its
// 3x3 neighbours, so the mean of alpha (or of colour, for an opaque source) is kept. The output
// is cut into tiles that options.numWorkers workers share; each worker keeps the horizontal sums
// of the few source rows its tile needs, never more. allow_wide false keeps the sums off the
// AVX2 kernels (the tests compare both roads; the bytes are the same). Never fails for valid
// arguments.
void mip_resample(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height,
                  std::uint8_t* dst, std::uint32_t dst_width, std::uint32_t dst_height,
                  const MipOptions& options, bool allow_wide = true);

}  // namespace bimg::detail
