#pragma once

// Eight AVX float lanes under simd4.h's names, for kernels written once for either width
// (axis_fit.h, snap_error.h). Only for the files built with -mavx2 (wide_lanes.h): each operation is the
// same IEEE single-precision operation per lane as F4's, so both widths give the same bits.

#include <immintrin.h>

namespace tarnwick::bc7 {
namespace {

struct F8 {
    static constexpr int k_width = 8;
    __m256 v;
    static F8 load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static F8 splat(float x) { return {_mm256_set1_ps(x)}; }
    void store(float* p) const { _mm256_storeu_ps(p, v); }
};
inline F8 operator+(F8 a, F8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline F8 operator-(F8 a, F8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline F8 operator*(F8 a, F8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline F8 operator/(F8 a, F8 b) { return {_mm256_div_ps(a.v, b.v)}; }
// As minps / maxps: the second operand unless the comparison holds.
inline F8 min4(F8 a, F8 b) { return {_mm256_min_ps(a.v, b.v)}; }
inline F8 max4(F8 a, F8 b) { return {_mm256_max_ps(a.v, b.v)}; }
inline F8 sqrt4(F8 a) { return {_mm256_sqrt_ps(a.v)}; }
// Round to nearest for non-negative lanes: truncation of x + 0.5.
inline F8 round_positive(F8 a) {
    return {_mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_add_ps(a.v, _mm256_set1_ps(0.5f))))};
}
// Lanes where a > b select x, the others y.
inline F8 select_gt(F8 a, F8 b, F8 x, F8 y) {
    return {_mm256_blendv_ps(y.v, x.v, _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ))};
}

}  // namespace
}  // namespace tarnwick::bc7
