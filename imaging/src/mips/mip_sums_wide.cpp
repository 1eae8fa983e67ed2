// Built with -mavx2 -mfma (see imaging/CMakeLists.txt): the AVX2 kernels of mip_sums.h.
#include <immintrin.h>

#include <cstring>

#include "mips/mip_sums.h"

namespace bimg::detail {

namespace {

// The sums of one column over N shared taps whose texels start at p, the weights in registers:
// four chains of additions side by side.
template <std::uint32_t N>
__m256d shared_sums(const double* p, const __m256d* w) {
    __m256d s[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                    _mm256_setzero_pd()};
#pragma GCC unroll 16
    for (std::uint32_t k = 0; k < N; ++k) {
        s[k % 4] = _mm256_fmadd_pd(w[k], _mm256_loadu_pd(p + 4 * k), s[k % 4]);
    }
    return _mm256_add_pd(_mm256_add_pd(s[0], s[1]), _mm256_add_pd(s[2], s[3]));
}

// Columns [0, columns) as mip_row_sums_wide, N the shared taps' count (0: any count, from
// memory).
template <std::uint32_t N>
void row_sums(const double* values, const std::uint32_t* first, std::uint32_t columns,
              const std::uint32_t* local, std::uint32_t tap_base, const double* weight,
              const SharedTaps& shared, double* sums) {
    __m256d w[N > 0 ? N : 1];
#pragma GCC unroll 16
    for (std::uint32_t k = 0; k < N; ++k) {
        w[k] = _mm256_broadcast_sd(shared.weights + k);
    }
    for (std::uint32_t x = 0; x < columns; ++x) {
        std::uint32_t t = first[x];
        const std::uint32_t end = first[x + 1];
        if (N > 0 && shared.shares[x] != 0) {
            _mm256_storeu_pd(sums + std::size_t{x} * 4,
                             shared_sums<N>(values + std::size_t{local[t - tap_base]} * 4, w));
            continue;
        }
        // Two sets of sums, so that one tap's additions need not wait for the other's.
        __m256d even = _mm256_setzero_pd();
        __m256d odd = _mm256_setzero_pd();
        for (; t + 1 < end; t += 2) {
            const double* v = values + std::size_t{local[t - tap_base]} * 4;
            const double* u = values + std::size_t{local[t + 1 - tap_base]} * 4;
            even = _mm256_fmadd_pd(_mm256_broadcast_sd(weight + t), _mm256_loadu_pd(v), even);
            odd = _mm256_fmadd_pd(_mm256_broadcast_sd(weight + t + 1), _mm256_loadu_pd(u), odd);
        }
        if (t < end) {
            const double* v = values + std::size_t{local[t - tap_base]} * 4;
            even = _mm256_fmadd_pd(_mm256_broadcast_sd(weight + t), _mm256_loadu_pd(v), even);
        }
        _mm256_storeu_pd(sums + std::size_t{x} * 4, _mm256_add_pd(even, odd));
    }
}

}  // namespace

void mip_row_sums_wide(const double* values, const std::uint32_t* first, std::uint32_t columns,
                       const std::uint32_t* local, std::uint32_t tap_base, const double* weight,
                       const SharedTaps& shared, double* sums) {
    // The chain's halvings: 2 taps for the box, 8 for Lanczos 2, 12 for Lanczos 3 and Kaiser.
    switch (shared.count) {
        case 2:
            return row_sums<2>(values, first, columns, local, tap_base, weight, shared, sums);
        case 8:
            return row_sums<8>(values, first, columns, local, tap_base, weight, shared, sums);
        case 12:
            return row_sums<12>(values, first, columns, local, tap_base, weight, shared, sums);
        default:
            return row_sums<0>(values, first, columns, local, tap_base, weight, shared, sums);
    }
}

void mip_convert_row_wide(const std::uint8_t* line, const std::uint32_t* source,
                          std::uint32_t count, bool premultiplied, const double* to_work,
                          double* values) {
    const __m256d scale = _mm256_setr_pd(257.0, 257.0, 257.0, 1.0);
    const __m256d one = _mm256_set1_pd(1.0);
    // Away from a wrapped edge a tile's sources are side by side: no look-up per texel.
    const bool side_by_side = count > 0 && source[count - 1] - source[0] == count - 1;
    const std::uint8_t* first = line + std::size_t{count > 0 ? source[0] : 0} * 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* texel =
            side_by_side ? first + std::size_t{i} * 4 : line + std::size_t{source[i]} * 4;
        __m256d v;
        if (to_work == nullptr) {
            std::int32_t bits;
            std::memcpy(&bits, texel, 4);
            v = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits))),
                              scale);
        } else {
            v = _mm256_setr_pd(to_work[texel[0]], to_work[texel[1]], to_work[texel[2]],
                               static_cast<double>(texel[3]));
        }
        if (premultiplied) {
            // (a, a, a, 1): alpha times the colour, alpha itself in the last lane.
            v = _mm256_mul_pd(v, _mm256_blend_pd(_mm256_permute4x64_pd(v, 0xFF), one, 0x8));
        }
        _mm256_storeu_pd(values + std::size_t{i} * 4, v);
    }
}

void mip_column_sums_wide(const double* const* rows, const double* weights, std::size_t taps,
                          std::size_t length, double* out) {
    // Sixteen sums at a time over every tap: each output is written once, and four chains of
    // additions run side by side.
    for (std::size_t i = 0; i < length; i += 16) {
        __m256d s0 = _mm256_setzero_pd();
        __m256d s1 = _mm256_setzero_pd();
        __m256d s2 = _mm256_setzero_pd();
        __m256d s3 = _mm256_setzero_pd();
        for (std::size_t t = 0; t < taps; ++t) {
            const double* row = rows[t] + i;
            const __m256d w = _mm256_broadcast_sd(weights + t);
            s0 = _mm256_fmadd_pd(w, _mm256_loadu_pd(row), s0);
            s1 = _mm256_fmadd_pd(w, _mm256_loadu_pd(row + 4), s1);
            s2 = _mm256_fmadd_pd(w, _mm256_loadu_pd(row + 8), s2);
            s3 = _mm256_fmadd_pd(w, _mm256_loadu_pd(row + 12), s3);
        }
        _mm256_storeu_pd(out + i, s0);
        _mm256_storeu_pd(out + i + 4, s1);
        _mm256_storeu_pd(out + i + 8, s2);
        _mm256_storeu_pd(out + i + 12, s3);
    }
}

bool mip_raw_row_wide(const double* sums, std::size_t columns, bool weighted, double* raw) {
    // A total of two passes of 14-bit weights, a power of two: scaling by its inverse is exact.
    const __m256d one_over_total = _mm256_set1_pd(1.0 / static_cast<double>(1 << 28));
    if (!weighted) {
        for (std::size_t x = 0; x < columns; ++x) {
            _mm256_storeu_pd(raw + x * 4,
                             _mm256_mul_pd(_mm256_loadu_pd(sums + x * 4), one_over_total));
        }
        return false;
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d limit = _mm256_set1_pd(65536.0);
    const __m256d top = _mm256_set1_pd(65535.0);
    bool any_plain = false;
    for (std::size_t x = 0; x < columns; ++x) {
        const __m256d s = _mm256_loadu_pd(sums + x * 4);
        const __m256d scaled = _mm256_mul_pd(s, one_over_total);
        if (!(sums[x * 4 + 3] > 0.0)) {
            any_plain = true;
            _mm256_storeu_pd(raw + x * 4, _mm256_blend_pd(zero, scaled, 0x8));
            continue;
        }
        // Every figure below is an exact integer under 2^53 where it decides the result: the
        // quotient from the reciprocal is within one of the exact one, and the exact rest
        // (one fused multiply-add) says which way.
        const __m256d d = _mm256_permute4x64_pd(s, 0xFF);
        const __m256d rounded = _mm256_add_pd(s, _mm256_floor_pd(_mm256_mul_pd(d, half)));
        __m256d q = _mm256_floor_pd(_mm256_mul_pd(rounded, _mm256_div_pd(one, d)));
        const __m256d rest = _mm256_fnmadd_pd(q, d, rounded);
        q = _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(rest, d, _CMP_GE_OQ), one));
        q = _mm256_sub_pd(q, _mm256_and_pd(_mm256_cmp_pd(rest, zero, _CMP_LT_OQ), one));
        q = _mm256_blendv_pd(q, top, _mm256_cmp_pd(rounded, _mm256_mul_pd(d, limit), _CMP_GE_OQ));
        q = _mm256_and_pd(q, _mm256_cmp_pd(s, zero, _CMP_GT_OQ));
        _mm256_storeu_pd(raw + x * 4, _mm256_blend_pd(q, scaled, 0x8));
    }
    return any_plain;
}

void mip_round_row_wide(const double* raw, std::size_t count, std::uint32_t* rounded) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_setr_pd(65535.0, 65535.0, 65535.0, 255.0);
    const __m256d half = _mm256_set1_pd(0.5);
    for (std::size_t i = 0; i < count; ++i) {
        const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(raw + i * 4), zero), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rounded + i * 4),
                         _mm256_cvttpd_epi32(_mm256_add_pd(v, half)));
    }
}

}  // namespace bimg::detail
