// Adler-32 (RFC 1950, 8.2): a, the byte sum plus one, and b, the sum of the a's, both modulo
// 65521. The sums are kept unreduced over runs short enough that b cannot pass 32 bits, and on
// SSE2 sixteen bytes at a time: a grows by their sum, b by sixteen times a plus their sum
// weighted 16, 15, ..., 1.
#include "png/png_adler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bimg::png {
namespace {

constexpr std::uint32_t k_modulus = 65521;
// The longest run after which b, starting below the modulus, still fits 32 bits (zlib's bound).
constexpr std::size_t k_longest_run = 5552;

void add_bytes(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        a += data[i];
        b += a;
    }
}

#if defined(__SSE2__)
// blocks sixteen-byte blocks (at most k_longest_run / 16), a and b reduced before and after.
void add_blocks(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* data, std::size_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i byte_sums = zero;     // two 64-bit lanes: the sum of all bytes so far
    __m128i earlier_sums = zero;  // four 32-bit lanes: per block, the byte sum before it
    __m128i weighted = zero;      // four 32-bit lanes: the weighted sums
    for (std::size_t i = 0; i < blocks; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
        earlier_sums = _mm_add_epi32(earlier_sums, byte_sums);
        byte_sums = _mm_add_epi64(byte_sums, _mm_sad_epu8(bytes, zero));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weights_low));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weights_high));
    }
    auto lanes32 = [](__m128i v) {
        alignas(16) std::uint32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
        return std::uint64_t{lane[0]} + lane[1] + lane[2] + lane[3];
    };
    // byte_sums' 64-bit lanes hold values below 2^32, so the 32-bit lanes add up the same.
    const std::uint64_t total = lanes32(byte_sums);
    const std::uint64_t earlier = lanes32(earlier_sums);
    const std::uint64_t b_next =
        b + std::uint64_t{a} * 16 * blocks + 16 * earlier + lanes32(weighted);
    a = static_cast<std::uint32_t>((a + total) % k_modulus);
    b = static_cast<std::uint32_t>(b_next % k_modulus);
}
#endif

}  // namespace

std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    std::uint32_t a = adler & 0xffff;
    std::uint32_t b = adler >> 16;
    while (size > 0) {
        std::size_t run = size < k_longest_run ? size : k_longest_run;
#if defined(__SSE2__)
        const std::size_t blocks = run / 16;
        add_blocks(a, b, data, blocks);
        data += 16 * blocks;
        size -= 16 * blocks;
        run -= 16 * blocks;
#endif
        add_bytes(a, b, data, run);
        a %= k_modulus;
        b %= k_modulus;
        data += run;
        size -= run;
    }
    return (b << 16) | a;
}

}  // namespace bimg::png
