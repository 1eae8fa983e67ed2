#pragma once

// Four float lanes (F4) and four 32-bit integer lanes (I4, also read as eight 16-bit lanes)
// with SSE2 when the compiler targets it, plain arrays otherwise (or when TW_BC7_SCALAR is
// defined, to check that both give the same blocks). Each operation is one IEEE
// single-precision or one wrapping integer operation per lane in both forms, so results are
// the same bits on every CPU and build, and SIMD code is written once.

#include <cstdint>

#if defined(__SSE2__) && !defined(TW_BC7_SCALAR)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace tarnwick::bc7 {

#if defined(__SSE2__) && !defined(TW_BC7_SCALAR)
struct F4 {
    static constexpr int k_width = 4;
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
// Rows become columns: lane j of row i moves to lane i of row j.
inline void transpose4(F4& a, F4& b, F4& c, F4& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }

struct I4 {
    __m128i v;
    // Aligned loads and stores of 16 bytes.
    static I4 load(const void* p) { return {_mm_load_si128(static_cast<const __m128i*>(p))}; }
    static I4 splat(std::int32_t x) { return {_mm_set1_epi32(x)}; }
    // The same four 16-bit values twice: lanes (a, b, c, d, a, b, c, d).
    static I4 pairs16(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        return {_mm_set_epi16(d, c, b, a, d, c, b, a)};
    }
    // Four 32-bit values from any address.
    static I4 load_unaligned(const void* p) {
        return {_mm_loadu_si128(static_cast<const __m128i*>(p))};
    }
    void store(void* p) const { _mm_store_si128(static_cast<__m128i*>(p), v); }
    std::int32_t lane0() const { return _mm_cvtsi128_si32(v); }
};
inline I4 operator&(I4 a, I4 b) { return {_mm_and_si128(a.v, b.v)}; }
// The lanes of a then b as eight 16-bit lanes, for values that fit in 16 bits (as packssdw).
inline I4 pack16(I4 a, I4 b) { return {_mm_packs_epi32(a.v, b.v)}; }
// Lanes (a0, a1, b0, b1) and (a2, a3, b2, b3).
inline I4 low_halves(I4 a, I4 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
inline I4 high_halves(I4 a, I4 b) { return {_mm_unpackhi_epi64(a.v, b.v)}; }
inline I4 add32(I4 a, I4 b) { return {_mm_add_epi32(a.v, b.v)}; }
inline I4 add16(I4 a, I4 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline I4 sub16(I4 a, I4 b) { return {_mm_sub_epi16(a.v, b.v)}; }
inline I4 mullo16(I4 a, I4 b) { return {_mm_mullo_epi16(a.v, b.v)}; }
// Per 32-bit lane: the sum of the products of its two 16-bit halves.
inline I4 madd16(I4 a, I4 b) { return {_mm_madd_epi16(a.v, b.v)}; }
inline I4 operator|(I4 a, I4 b) { return {_mm_or_si128(a.v, b.v)}; }
template <int n>
I4 shl32(I4 a) {
    return {_mm_slli_epi32(a.v, n)};
}
template <int n>
I4 shr32(I4 a) {
    return {_mm_srai_epi32(a.v, n)};
}
template <int n>
I4 shr16(I4 a) {
    return {_mm_srli_epi16(a.v, n)};
}
// Arithmetic shift of each 16-bit lane, as psraw.
template <int n>
I4 sar16(I4 a) {
    return {_mm_srai_epi16(a.v, n)};
}
// Lane i of the result is lane (imm >> 2i) & 3 of a, as pshufd.
template <int imm>
I4 shuffle32(I4 a) {
    return {_mm_shuffle_epi32(a.v, imm)};
}
// Exact conversions for integers below 2^24 in magnitude (truncation back).
inline F4 to_float(I4 a) { return {_mm_cvtepi32_ps(a.v)}; }
inline I4 to_int(F4 a) { return {_mm_cvttps_epi32(a.v)}; }
#else
struct F4 {
    static constexpr int k_width = 4;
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
inline void transpose4(F4& a, F4& b, F4& c, F4& d) {
    F4* rows[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const float t = rows[i]->v[j];
            rows[i]->v[j] = rows[j]->v[i];
            rows[j]->v[i] = t;
        }
    }
}

struct I4 {
    std::uint32_t v[4];
    static I4 load(const void* p) {
        I4 r;
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (int i = 0; i < 4; ++i) {
            r.v[i] = 0;
            for (int k = 0; k < 4; ++k)
                r.v[i] |= static_cast<std::uint32_t>(b[4 * i + k]) << (8 * k);
        }
        return r;
    }
    static I4 splat(std::int32_t x) {
        const std::uint32_t u = static_cast<std::uint32_t>(x);
        return {{u, u, u, u}};
    }
    static I4 pairs16(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        const std::uint32_t ab =
            static_cast<std::uint16_t>(a) | (std::uint32_t{static_cast<std::uint16_t>(b)} << 16);
        const std::uint32_t cd =
            static_cast<std::uint16_t>(c) | (std::uint32_t{static_cast<std::uint16_t>(d)} << 16);
        return {{ab, cd, ab, cd}};
    }
    static I4 load_unaligned(const void* p) { return load(p); }
    void store(void* p) const {
        unsigned char* b = static_cast<unsigned char*>(p);
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<unsigned char>(v[i] >> (8 * k));
        }
    }
    std::int32_t lane0() const { return static_cast<std::int32_t>(v[0]); }
};
// The 16-bit halves of a lane, as signed values, and back.
inline std::int32_t low16(std::uint32_t x) { return static_cast<std::int16_t>(x & 0xffffu); }
inline std::int32_t high16(std::uint32_t x) { return static_cast<std::int16_t>(x >> 16); }
inline std::uint32_t join16(std::int32_t lo, std::int32_t hi) {
    return (static_cast<std::uint32_t>(lo) & 0xffffu) |
           ((static_cast<std::uint32_t>(hi) & 0xffffu) << 16);
}
template <typename Op>
I4 int_lanes(Op op) {
    I4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = op(i);
    return r;
}
inline I4 add32(I4 a, I4 b) {
    return int_lanes([&](int i) { return a.v[i] + b.v[i]; });
}
inline I4 add16(I4 a, I4 b) {
    return int_lanes([&](int i) {
        return join16(low16(a.v[i]) + low16(b.v[i]), high16(a.v[i]) + high16(b.v[i]));
    });
}
inline I4 sub16(I4 a, I4 b) {
    return int_lanes([&](int i) {
        return join16(low16(a.v[i]) - low16(b.v[i]), high16(a.v[i]) - high16(b.v[i]));
    });
}
inline I4 mullo16(I4 a, I4 b) {
    return int_lanes([&](int i) {
        return join16(low16(a.v[i]) * low16(b.v[i]), high16(a.v[i]) * high16(b.v[i]));
    });
}
inline I4 madd16(I4 a, I4 b) {
    return int_lanes([&](int i) {
        return static_cast<std::uint32_t>(low16(a.v[i]) * low16(b.v[i])) +
               static_cast<std::uint32_t>(high16(a.v[i]) * high16(b.v[i]));
    });
}
inline I4 operator|(I4 a, I4 b) {
    return int_lanes([&](int i) { return a.v[i] | b.v[i]; });
}
inline I4 operator&(I4 a, I4 b) {
    return int_lanes([&](int i) { return a.v[i] & b.v[i]; });
}
inline std::int32_t saturate16(std::uint32_t x) {
    const std::int32_t s = static_cast<std::int32_t>(x);
    return s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
}
inline I4 pack16(I4 a, I4 b) {
    return int_lanes([&](int i) {
        const I4& from = i < 2 ? a : b;
        return join16(saturate16(from.v[2 * (i % 2)]), saturate16(from.v[2 * (i % 2) + 1]));
    });
}
inline I4 low_halves(I4 a, I4 b) { return {{a.v[0], a.v[1], b.v[0], b.v[1]}}; }
inline I4 high_halves(I4 a, I4 b) { return {{a.v[2], a.v[3], b.v[2], b.v[3]}}; }
template <int n>
I4 shl32(I4 a) {
    return int_lanes([&](int i) { return a.v[i] << n; });
}
template <int n>
I4 shr32(I4 a) {
    // Arithmetic shift, as psrad.
    return int_lanes([&](int i) {
        const std::int32_t s = static_cast<std::int32_t>(a.v[i]);
        return static_cast<std::uint32_t>(s < 0 ? ~(~s >> n) : s >> n);
    });
}
template <int n>
I4 sar16(I4 a) {
    // Shifts of negative values round down, as psraw (written without shifting a negative).
    const auto sar = [](std::int32_t x) { return x < 0 ? ~(~x >> n) : x >> n; };
    return int_lanes([&](int i) { return join16(sar(low16(a.v[i])), sar(high16(a.v[i]))); });
}
template <int n>
I4 shr16(I4 a) {
    return int_lanes([&](int i) { return join16((a.v[i] & 0xffffu) >> n, (a.v[i] >> 16) >> n); });
}
template <int imm>
I4 shuffle32(I4 a) {
    return int_lanes([&](int i) { return a.v[(imm >> (2 * i)) & 3]; });
}
inline F4 to_float(I4 a) {
    return lanes([&](int i) { return static_cast<float>(static_cast<std::int32_t>(a.v[i])); });
}
inline I4 to_int(F4 a) {
    return int_lanes(
        [&](int i) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a.v[i])); });
}
#endif

}  // namespace tarnwick::bc7
