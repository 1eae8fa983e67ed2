// Built with -mavx2 (bc7/CMakeLists.txt) on x86-64 only: the partition estimate's phases
// eight partitions per lane step.
#include "axis_fit.h"
#include "simd8.h"
#include "snap_error.h"
#include "wide_lanes.h"

namespace tarnwick::bc7 {

int fit_axes_wide(int channels, const float moments[3][16][k_estimate_lanes], int subsets,
                  int from, int to, AxisLanes& lanes) {
    int base = from;
    if (channels == 3) {
        for (; base + 16 <= to; base += 16) fit_axes_groups<F8, 3, 2>(moments, subsets, base, lanes);
        for (; base + 8 <= to; base += 8) fit_axes_groups<F8, 3, 1>(moments, subsets, base, lanes);
    } else {
        for (; base + 16 <= to; base += 16) fit_axes_groups<F8, 4, 2>(moments, subsets, base, lanes);
        for (; base + 8 <= to; base += 8) fit_axes_groups<F8, 4, 1>(moments, subsets, base, lanes);
    }
    return base;
}

void snap_errors_wide(const float x[16][4], std::uint16_t real, const AxisLanes& lanes,
                      int subsets, const int part[8], float snap4[8], float snap8[8]) {
    snap_errors<F8>(x, real, lanes, subsets, part, snap4, snap8);
}

}  // namespace tarnwick::bc7
