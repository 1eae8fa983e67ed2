#pragma once

// The encoder's AVX2 kernels: each lives in a file of its own built with -mavx2 (and nothing
// built for AVX2 is shared with the rest of the encoder, so no AVX2 code runs on a CPU without
// it), picked at run time. Each gives the same bits as the kernel it stands in for. Builds
// without them (the scalar preset, processors other than x86-64) say false here and never call
// them.

#include <cstdint>

#include "partition_estimate.h"

namespace tarnwick::bc7 {

// Whether the kernels below may be called: the build has them, this CPU runs AVX2 and the
// environment variable TW_BC7_NO_AVX2 is unset, empty or 0 (set, it keeps a process on the
// four-lane kernels, as a CPU without AVX2 runs; the tests use it). Fixed for the life of the
// process.
bool wide_lanes_ready();

// palette_keys4's keys (with_index) or bare errors, bit for bit, and its total wherever that is
// at most `bound`; where palette_keys4 stops early above the bound, a value above the bound too
// (this kernel checks the bound after eight members, or after all sixteen, rather than after
// each four; callers only compare such a value with the bound). `weight_pairs` is its row of
// interpolation weights in pairs, `levels` the palette's size.
std::int64_t palette_keys8(bool with_index, const std::int16_t* members_rg,
                           const std::int16_t* members_ba, int n,
                           const std::int16_t (*weight_pairs)[8], int levels, const int e0[4],
                           const int e1[4], std::int64_t bound, std::int32_t keys[16]);

// The partition estimate's moments of partitions [from, to) (multiples of eight) for subsets
// 0 .. subsets - 1, rows [0, rows), from each texel's moments in `texel_moments` (zero for
// padding): sums of small integers, exact in float, so the same bits as the four-lane sums.
void partition_moments_wide(const float texel_moments[16][16], int rows, int subsets, int from,
                            int to, float moments[3][16][k_estimate_lanes]);

// fit_axes_groups over partitions [from, to) eight lanes at a time, for `channels` 3 or 4;
// returns the first partition left (to less the remainder below eight).
int fit_axes_wide(int channels, const float moments[3][16][k_estimate_lanes], int subsets,
                  int from, int to, AxisLanes& lanes);

// snap_errors for the eight partitions part[0..8).
void snap_errors_wide(const float x[16][4], std::uint16_t real, const AxisLanes& lanes,
                      int subsets, const int part[8], float snap4[8], float snap8[8]);

}  // namespace tarnwick::bc7
