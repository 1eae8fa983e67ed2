#pragma once

// Four float lanes with SSE2 when the compiler targets it, plain arrays otherwise (or when
// TW_BC7_SCALAR is defined, to check that both give the same blocks). Each operation is one
// IEEE single-precision operation per lane in both forms, so results are the same bits on
// every CPU and build.

#if defined(__SSE2__) && !defined(TW_BC7_SCALAR)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace tarnwick::bc7 {

#if defined(__SSE2__) && !defined(TW_BC7_SCALAR)
struct F4 {
    __m128 v;
    static F4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    static F4 splat(float x) { return {_mm_set1_ps(x)}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }
};
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline F4 min4(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline F4 max4(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline F4 sqrt4(F4 a) { return {_mm_sqrt_ps(a.v)}; }
// Lanes where a > b select x, the others y.
inline F4 select_gt(F4 a, F4 b, F4 x, F4 y) {
    const __m128 m = _mm_cmpgt_ps(a.v, b.v);
    return {_mm_or_ps(_mm_and_ps(m, x.v), _mm_andnot_ps(m, y.v))};
}
// Round to nearest for non-negative lanes: truncation of x + 0.5.
inline F4 round_positive(F4 a) {
    return {_mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(a.v, _mm_set1_ps(0.5f))))};
}
#else
struct F4 {
    float v[4];
    static F4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static F4 splat(float x) { return {{x, x, x, x}}; }
    void store(float* p) const {
        for (int i = 0; i < 4; ++i) p[i] = v[i];
    }
};
template <typename Op>
F4 lanes(Op op) {
    F4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = op(i);
    return r;
}
inline F4 operator+(F4 a, F4 b) {
    return lanes([&](int i) { return a.v[i] + b.v[i]; });
}
inline F4 operator-(F4 a, F4 b) {
    return lanes([&](int i) { return a.v[i] - b.v[i]; });
}
inline F4 operator*(F4 a, F4 b) {
    return lanes([&](int i) { return a.v[i] * b.v[i]; });
}
inline F4 operator/(F4 a, F4 b) {
    return lanes([&](int i) { return a.v[i] / b.v[i]; });
}
// As minps / maxps: the first operand when the comparison holds, else the second.
inline F4 min4(F4 a, F4 b) {
    return lanes([&](int i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; });
}
inline F4 max4(F4 a, F4 b) {
    return lanes([&](int i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; });
}
inline F4 sqrt4(F4 a) {
    return lanes([&](int i) { return std::sqrt(a.v[i]); });
}
inline F4 select_gt(F4 a, F4 b, F4 x, F4 y) {
    return lanes([&](int i) { return a.v[i] > b.v[i] ? x.v[i] : y.v[i]; });
}
inline F4 round_positive(F4 a) {
    return lanes([&](int i) { return static_cast<float>(static_cast<int>(a.v[i] + 0.5f)); });
}
#endif

}  // namespace tarnwick::bc7
