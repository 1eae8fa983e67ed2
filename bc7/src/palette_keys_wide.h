#pragma once

// The palette search in eight AVX2 lanes (two groups of four members per step), picked at run
// time on CPUs that have AVX2. It lives in a file of its own, built with -mavx2 and sharing no
// inline code with the rest of the encoder, so nothing built for AVX2 runs on a CPU without it.
// Builds without it (the scalar preset, other processors) answer false and never call it.

#include <cstdint>

namespace tarnwick::bc7 {

// Whether palette_keys8 may be called: the build has it and this CPU runs AVX2. Fixed for the
// life of the process.
bool wide_palette_keys_ready();

// palette_keys4's keys (with_index) or bare errors, its total and its early stops, bit for bit:
// `weight_pairs` is its row of interpolation weights in pairs, `levels` the palette's size.
std::int64_t palette_keys8(bool with_index, const std::int16_t* members_rg,
                           const std::int16_t* members_ba, int n,
                           const std::int16_t (*weight_pairs)[8], int levels, const int e0[4],
                           const int e1[4], std::int64_t bound, std::int32_t keys[16]);

}  // namespace tarnwick::bc7
