// Built with -mavx2 (bc7/CMakeLists.txt) on x86-64 only. Everything here is file-local, so no
// AVX2 copy of a shared inline function can stand in for the plain one elsewhere.
#include "wide_lanes.h"

#include <immintrin.h>


namespace tarnwick::bc7 {
namespace {

// Sum of the four 32-bit lanes (each error below 2^18: no overflow).
std::int64_t lane_sum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
    return _mm_cvtsi128_si32(v);
}

// The running total after one group of four members, as palette_keys4 adds it: the four lanes
// of a whole group, the real members of a partial one.
template <bool Keys>
std::int64_t group_total(__m128i best, const std::int32_t* group_keys, int members) {
    if (members >= 4) return lane_sum(Keys ? _mm_srai_epi32(best, 4) : best);
    std::int64_t total = 0;
    for (int l = 0; l < members; ++l) total += group_keys[l] >> (Keys ? 4 : 0);
    return total;
}

// The first n of eight 32-bit lanes.
alignas(32) constexpr std::int32_t k_first_lanes8[9][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},         {-1, 0, 0, 0, 0, 0, 0, 0},
    {-1, -1, 0, 0, 0, 0, 0, 0},       {-1, -1, -1, 0, 0, 0, 0, 0},
    {-1, -1, -1, -1, 0, 0, 0, 0},     {-1, -1, -1, -1, -1, 0, 0, 0},
    {-1, -1, -1, -1, -1, -1, 0, 0},   {-1, -1, -1, -1, -1, -1, -1, 0},
    {-1, -1, -1, -1, -1, -1, -1, -1}};

// The errors of eight members' keys (or the bare errors), lanes past `members` cleared.
template <bool Keys>
__m256i member_errors(__m256i best, int members) {
    const __m256i errors = Keys ? _mm256_srai_epi32(best, 4) : best;
    if (members >= 8) return errors;
    return _mm256_and_si256(
        errors, _mm256_load_si256(reinterpret_cast<const __m256i*>(k_first_lanes8[members])));
}

// Sum of eight lanes (each error below 2^18, at most sixteen of them added: no overflow).
std::int64_t lane_sum8(__m256i v) {
    return lane_sum(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

template <bool Keys>
[[gnu::always_inline]] inline std::int64_t keys8(const std::int16_t* members_rg, const std::int16_t* members_ba, int n,
                   const std::int16_t (*weight_pairs)[8], int levels, const int e0[4],
                   const int e1[4], std::int64_t bound, std::int32_t keys[16]) {
    // Palette entry j = e0 + (w (e1 - e0) + 32) >> 6 in 16-bit lanes (see palette_keys4), four
    // entries per step; `palette` holds entry j's (r, g) pair at 2j and its (b, a) pair at 2j + 1.
    // Expanded endpoints are 0..255: they pack to 16 bits as they are.
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e0));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e1));
    const __m128i first16 = _mm_packs_epi32(first, first);
    const __m256i end0 = _mm256_broadcastsi128_si256(first16);
    const __m256i span =
        _mm256_broadcastsi128_si256(_mm_sub_epi16(_mm_packs_epi32(second, second), first16));
    const __m256i rounding = _mm256_set1_epi16(32);
    alignas(32) std::int32_t palette[32];
    for (int j = 0; j < levels; j += 4) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight_pairs[j / 2]));
        const __m256i pal = _mm256_add_epi16(
            end0, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(span, w), rounding), 6));
        _mm256_store_si256(reinterpret_cast<__m256i*>(palette + 2 * j), pal);
    }
    // Error (or key) of level j for the members in the lanes; the integer minimum of AVX2 picks
    // what palette_keys4's float minimum does (the same exact integers).
    const auto level8 = [&](__m256i rg, __m256i ba, int j) {
        const __m256i drg = _mm256_sub_epi16(rg, _mm256_set1_epi32(palette[2 * j]));
        const __m256i dba = _mm256_sub_epi16(ba, _mm256_set1_epi32(palette[2 * j + 1]));
        const __m256i err = _mm256_add_epi32(_mm256_madd_epi16(drg, drg), _mm256_madd_epi16(dba, dba));
        return Keys ? _mm256_or_si256(_mm256_slli_epi32(err, 4), _mm256_set1_epi32(j)) : err;
    };
    const auto level4 = [&](__m128i rg, __m128i ba, int j) {
        const __m128i drg = _mm_sub_epi16(rg, _mm_set1_epi32(palette[2 * j]));
        const __m128i dba = _mm_sub_epi16(ba, _mm_set1_epi32(palette[2 * j + 1]));
        const __m128i err = _mm_add_epi32(_mm_madd_epi16(drg, drg), _mm_madd_epi16(dba, dba));
        return Keys ? _mm_or_si128(_mm_slli_epi32(err, 4), _mm_set1_epi32(j)) : err;
    };
    const int groups = (n + 3) / 4;
    std::int64_t total = 0;
    int g = 0;
    if (groups == 4) {
        // All sixteen members at once (mode 6 and most one-subset fits): each palette entry is
        // broadcast once for both halves. The totals are still checked group by group, so an
        // early stop returns what it would after any group.
        const auto* rg = reinterpret_cast<const __m256i*>(members_rg);
        const auto* ba = reinterpret_cast<const __m256i*>(members_ba);
        const __m256i rg0 = _mm256_loadu_si256(rg), rg1 = _mm256_loadu_si256(rg + 1);
        const __m256i ba0 = _mm256_loadu_si256(ba), ba1 = _mm256_loadu_si256(ba + 1);
        __m256i low[4], high[4];
        const auto both = [&](int j, __m256i& lo, __m256i& hi, bool first_level) {
            const __m256i prg = _mm256_set1_epi32(palette[2 * j]);
            const __m256i pba = _mm256_set1_epi32(palette[2 * j + 1]);
            const __m256i index = _mm256_set1_epi32(j);
            const auto key = [&](__m256i m_rg, __m256i m_ba) {
                const __m256i drg = _mm256_sub_epi16(m_rg, prg);
                const __m256i dba = _mm256_sub_epi16(m_ba, pba);
                const __m256i err =
                    _mm256_add_epi32(_mm256_madd_epi16(drg, drg), _mm256_madd_epi16(dba, dba));
                return Keys ? _mm256_or_si256(_mm256_slli_epi32(err, 4), index) : err;
            };
            const __m256i k0 = key(rg0, ba0), k1 = key(rg1, ba1);
            lo = first_level ? k0 : _mm256_min_epi32(k0, lo);
            hi = first_level ? k1 : _mm256_min_epi32(k1, hi);
        };
        for (int u = 0; u < 4; ++u) both(u, low[u], high[u], true);
        for (int j = 4; j < levels; j += 4) {
            for (int u = 0; u < 4; ++u) both(j + u, low[u], high[u], false);
        }
        const __m256i best0 =
            _mm256_min_epi32(_mm256_min_epi32(low[0], low[1]), _mm256_min_epi32(low[2], low[3]));
        const __m256i best1 = _mm256_min_epi32(_mm256_min_epi32(high[0], high[1]),
                                               _mm256_min_epi32(high[2], high[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys), best0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + 8), best1);
        // All sixteen are found whatever the bound, so the whole total is the answer: at or
        // below the bound it is palette_keys4's, above it so is palette_keys4's partial one.
        return lane_sum8(_mm256_add_epi32(member_errors<Keys>(best0, 8),
                                          member_errors<Keys>(best1, n - 8)));
    }
    // Two groups per step; the running total is checked after each step.
    for (; g + 1 < groups; g += 2) {
        const __m256i rg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(members_rg + 8 * g));
        const __m256i ba = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(members_ba + 8 * g));
        __m256i minima[4];
        for (int u = 0; u < 4; ++u) minima[u] = level8(rg, ba, u);
        for (int j = 4; j < levels; j += 4) {
            for (int u = 0; u < 4; ++u) minima[u] = _mm256_min_epi32(level8(rg, ba, j + u), minima[u]);
        }
        const __m256i best = _mm256_min_epi32(_mm256_min_epi32(minima[0], minima[1]),
                                              _mm256_min_epi32(minima[2], minima[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + 4 * g), best);
        total += lane_sum8(member_errors<Keys>(best, n - 4 * g));
        if (total > bound) return total;
    }
    // A last group alone: the lanes past it are not set.
    if (g < groups) {
        const __m128i rg = _mm_load_si128(reinterpret_cast<const __m128i*>(members_rg + 8 * g));
        const __m128i ba = _mm_load_si128(reinterpret_cast<const __m128i*>(members_ba + 8 * g));
        __m128i minima[4];
        for (int u = 0; u < 4; ++u) minima[u] = level4(rg, ba, u);
        for (int j = 4; j < levels; j += 4) {
            for (int u = 0; u < 4; ++u) minima[u] = _mm_min_epi32(level4(rg, ba, j + u), minima[u]);
        }
        const __m128i best =
            _mm_min_epi32(_mm_min_epi32(minima[0], minima[1]), _mm_min_epi32(minima[2], minima[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + 4 * g), best);
        total += group_total<Keys>(best, keys + 4 * g, n - 4 * g);
    }
    return total;
}

}  // namespace

std::int64_t palette_keys8(bool with_index, const std::int16_t* members_rg,
                           const std::int16_t* members_ba, int n,
                           const std::int16_t (*weight_pairs)[8], int levels, const int e0[4],
                           const int e1[4], std::int64_t bound, std::int32_t keys[16]) {
    return with_index ? keys8<true>(members_rg, members_ba, n, weight_pairs, levels, e0, e1, bound, keys)
                      : keys8<false>(members_rg, members_ba, n, weight_pairs, levels, e0, e1, bound, keys);
}

}  // namespace tarnwick::bc7
