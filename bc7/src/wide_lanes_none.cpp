// Builds without the AVX2 kernels (the scalar preset, processors other than x86-64): the
// encoder always takes simd4.h's lanes.
#include <cstdlib>

#include "wide_lanes.h"

namespace tarnwick::bc7 {

bool wide_lanes_ready() { return false; }

// Never called: wide_lanes_ready() is false.
std::int64_t palette_keys8(bool, const std::int16_t*, const std::int16_t*, int,
                           const std::int16_t (*)[8], int, const int[4], const int[4],
                           std::int64_t, std::int32_t[16]) {
    std::abort();
}

void partition_moments_wide(const float[16][16], int, int, int, int, float[3][16][k_estimate_lanes]) {
    std::abort();
}

int fit_axes_wide(int, const float[3][16][k_estimate_lanes], int, int, int, AxisLanes&) {
    std::abort();
}

void snap_errors_wide(const float[16][4], std::uint16_t, const AxisLanes&, int, const int[8],
                      float[8], float[8]) {
    std::abort();
}

}  // namespace tarnwick::bc7
